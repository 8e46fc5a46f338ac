/*
 * Presses Start on a station whose workbook is a real file on a temporary drive and whose module
 * link and window are recorded, then compares the record with what the workbook's data calls for.
 * The small functions at the top restate that data by channel, and the expected traces are
 * computed from them. The fixture provides the folders, while each test installs the workbook and
 * media it needs before pressing Start. Beside the full start the tests cover missing, broken and
 * locked stations, a view without a window, other workbook formats, a manual button and the
 * unattended start.
 */
#include "link_trace.h"
#include "temp_drive.h"
#include "test_printers.h"
#include "watched_station.h"

#include "app/unattended_start.h"
#include "config/file_workbook_cursor.h"
#include "platform/station_error.h"
#include "platform/station_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace {

using ::PrintTo;

// The good station data of the fixture workbooks (tests/fixtures/README.md).
const std::array<const char*, kChannelCount> kNames{
    "Pump 1", "Pump 2", "Pump 3",   "Pump 4",   "Valve 1",    "Valve 2", "Valve 3",    "Valve 4",
    "Fan 1",  "Fan 2",  "Heater 1", "Heater 2", "Alarm horn", "Door",    "Level high", "Level low"};

QString name(int channel) {
    return QString::fromLatin1(kNames[channel]);
}
// Only the value 1 gives a channel a text. Channel 6 with 0 and channel 13 with 2 have no text
// cells read, no label set and no report entry.
int winText(int channel) {
    return channel == 6 ? 0 : channel == 13 ? 2 : 1;
}
// Channels 0 to 7 and 12 have a picture, nine of the sixteen.
bool winPic(int channel) {
    return channel < 8 || channel == 12;
}
// Channels 0 to 9 are switched by the poll; 10 to 15 get a manual button instead.
bool automatic(int channel) {
    return channel < 10;
}
// The name is put in lower case without its spaces: channel 0 with value 1 gives
// c:\Quorvanta\Pic\pump1_1.bmp.
QString picture(int channel, int value) {
    return QStringLiteral("c:\\Quorvanta\\Pic\\%1_%2.bmp")
        .arg(name(channel).toLower().remove(QLatin1Char(' ')))
        .arg(value);
}
QString sound(int channel, int value) {
    // Channel 15 has an empty sound cell on purpose: it is the one that makes the poll beep and
    // write to the status line.
    if (channel == 15) {
        return {};
    }
    // All channels with a sound share off.wav; only the sound for "on" differs, with alarm.wav for
    // channel 12.
    if (value == 0) {
        return QStringLiteral("c:\\Quorvanta\\Sound\\off.wav");
    }
    return channel == 12 ? QStringLiteral("c:\\Quorvanta\\Sound\\alarm.wav")
                         : QStringLiteral("c:\\Quorvanta\\Sound\\on.wav");
}

// An empty cell still leaves a line, which ends after the arrow.
QString cell(const QString& text) {
    return QStringLiteral("cellText -> ") + text;
}
// The date and time are fixed, so report lines can be compared as whole texts.
QString entry(const QString& text) {
    return QStringLiteral("Report: 18.12.2026 | 11:05:00 | ") + text;
}

// One column read as start-up reads it: select, fresh read, rewind, then each data row, stepping
// between rows; `row` gives what happens at a row (the cell read and the window's effect).
QStringList column(const QString& header, int rows, const std::function<QStringList(int)>& row) {
    // Two rows give selectColumn, freshRead, rewind, the first row, step, the second row. No step
    // follows the last row, and a row that reads no cell still takes its step.
    QStringList calls{QStringLiteral("selectColumn ") + header, QStringLiteral("freshRead"),
                      QStringLiteral("rewind")};
    for (int i = 0; i < rows; ++i) {
        if (i > 0) {
            calls << QStringLiteral("step");
        }
        calls << row(i);
    }
    return calls;
}

// The module settings of the good station data.
constexpr TestModule kInputModule{1, 1, true, 9600};
// These values must agree with the second entries of inputThenOutput in WholeStartUpInOrder, as
// kInputModule must with the first ones.
constexpr TestModule kOutputModule{2, 2, false, 9600};

QStringList fire(int channel, int value) {
    return fireTrace(kInputModule, kOutputModule, channel, value == 1);
}

class StartUpTest : public ::testing::Test {
  protected:
    // Makes the folders only. Without further set-up a test starts with no workbook, which the
    // tests of a missing file rely on.
    StartUpTest() {
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        drive.makeDir(QStringLiteral("Quorvanta/Sound"));
    }

    void installWorkbook(const QString& fixture) {
        // QFile::copy does not overwrite, so installing a second workbook on the same drive fails
        // here.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + fixture,
                                drive.local(QStringLiteral("Quorvanta/I-O.xls"))));
    }
    // Every picture and sound file the good station data names, as empty files: the recording
    // fakes never read them.
    void installMedia() {
        for (int i = 0; i < kChannelCount; ++i) {
            for (int value = 0; value < 2; ++value) {
                // Several channels name the same sound file; opening it again only empties an
                // empty file. Pictures are made for the channels without a picture display too,
                // which does no harm.
                for (const QString& path : {picture(i, value), sound(i, value)}) {
                    if (!path.isEmpty()) {
                        QFile file(paths::localPath(path));
                        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
                    }
                }
            }
        }
    }
    // A missing report gives an empty list. Otherwise the split leaves an empty text behind the
    // final line end, so a report of five lines gives six elements, and the last entry is at
    // size() - 2.
    QStringList reportLines() {
        QFile file(drive.local(QStringLiteral("Quorvanta/Pump station.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"));
    }

    Form1& form() { return watched.form(); }

    // Declared before the station, so the drive is there when the station is built and still there
    // while it is destroyed.
    TempDrive drive;
    WatchedStation watched{std::make_unique<FileWorkbookCursor>()};
};

// One way for the path to name no usable file, with the text the path box must show after the
// first press.
struct MissingWorkbook {
    const char* name;
    const char* path;  // under the drive root
    const char* pathBox;
};

class StartUpMissingWorkbookTest : public StartUpTest,
                                   public ::testing::WithParamInterface<MissingWorkbook> {};

TEST_P(StartUpMissingWorkbookTest, PathBoxSaysSoAndNothingElseHappens) {
    // Made for both rows, though only the Directory row names it.
    drive.makeDir(QStringLiteral("Quorvanta/Folder.xls"));
    form().Text1->setText(QString::fromLatin1(GetParam().path));
    // The reset follows the change of the path box, so that the trace holds only what the press
    // itself does.
    watched.watcher->reset();

    form().Command2_Click();

    // The whole trace is compared: one line means that no cursor call, report line or module
    // access came with the message.
    EXPECT_EQ(watched.takeTrace(), QStringList{QStringLiteral("Text1: ") + GetParam().pathBox});

    // The message, tested as a path, names no file.
    form().Command2_Click();

    // Both rows end with this text. In the Directory row the box held "Not a regular file: ..."
    // after the first press, and the second press looked for a file of that name.
    EXPECT_EQ(form().Text1->text(), QStringLiteral("The file is not found!"));
    // The start controls stay usable and neither timer runs, so the path can be corrected and
    // Start pressed again.
    EXPECT_FALSE(form().Command2->isHidden());
    EXPECT_TRUE(form().Command2->isEnabled());
    EXPECT_FALSE(form().Timer1->isActive());
    EXPECT_FALSE(form().station.Timer2->isActive());
}

INSTANTIATE_TEST_SUITE_P(Paths, StartUpMissingWorkbookTest,
                         ::testing::Values(MissingWorkbook{"NoFile", "c:\\Quorvanta\\I-O.xls",
                                                           "The file is not found!"},
                                           MissingWorkbook{"Directory", "c:\\Quorvanta\\Folder.xls",
                                                           "Not a regular file: "
                                                           "c:\\Quorvanta\\Folder.xls (a folder)"}),
                         RowName());

// Makes `folder` the working directory while it lives.
class WorkingDirectory {
  public:
    // The old folder is stored by the initializer, before the body changes it.
    explicit WorkingDirectory(const QString& folder) : previous_(QDir::currentPath()) {
        QDir::setCurrent(folder);
    }
    // The working directory belongs to the whole process, so later tests would inherit the change.
    ~WorkingDirectory() { QDir::setCurrent(previous_); }

  private:
    QString previous_;
};

// The message itself is tested as a path when Start is pressed again: a file of that name in the
// working directory is taken for the workbook.
TEST_F(StartUpTest, SecondPressTestsTheMessageAsAPath) {
    // The message has no drive or folder in it, so it is looked up relative to this directory.
    const WorkingDirectory workingDirectory(drive.root());
    form().Command2_Click();
    QFile decoy(QStringLiteral("The file is not found!"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.close();

    // The decoy is empty and cannot be read as a workbook. The handler is called directly, not
    // through the button, so the error arrives here.
    EXPECT_THROW(form().Command2_Click(), StationError);

    // The cursor was given the message as its file name, and the start controls went although the
    // read failed: once a file is found, the error does not bring them back.
    EXPECT_TRUE(watched.takeTrace().contains(QStringLiteral("setFile The file is not found!")));
    EXPECT_TRUE(form().Command2->isHidden());
}

// Two stations on one folder would both poll and write every event twice.
TEST_F(StartUpTest, AStationFolderInUseEndsStartBeforeTheReport) {
    installWorkbook(QStringLiteral("station-libreoffice.xls"));
    const QString folder = drive.local(QStringLiteral("Quorvanta"));
    // The lock is taken by the test program itself, which is why the message below must carry this
    // process's own number. It has to be held until Start has been pressed.
    const std::optional<StationFolderLock> other = StationFolderLock::take(folder).lock;
    ASSERT_TRUE(other);

    try {
        form().Command2_Click();
        // Without this line a start that raised no error would skip the catch block and its check.
        ADD_FAILURE() << "Start went on";
    } catch (const StationError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Another station is running on %1 (process %2)")
                                       .arg(folder)
                                       .arg(::getpid()));
    }
    // The lock is tested before the report is opened, so a refused station leaves no line in the
    // report of the running one.
    EXPECT_TRUE(reportLines().isEmpty());
    EXPECT_FALSE(form().station.Timer2->isActive());
}

// Builds the full trace of a start in the order of events: reading the workbook, the window's
// changes and the report heading, switching all outputs off, setting up the input module, and the
// initial poll. The comparison is exact, so an added, missing or moved call fails the test.
TEST_F(StartUpTest, WholeStartUpInOrder) {
    installWorkbook(QStringLiteral("station-libreoffice.xls"));
    installMedia();
    // 0x1001 is 4096 + 1 = 4097, the number that the trace shows for the word read and for
    // PrevInputWord after the poll.
    watched.link.inputWords = {0x1001};
    watched.link.statusCodes = {0};

    form().Command2_Click();

    // The workbook is read first, in one go; then the window shows start-up's effects in the
    // order of the read, each stored cell's effect in its turn.
    const QString process = QStringLiteral("Pump station");
    QStringList expected{
        QStringLiteral("setFile c:\\Quorvanta\\I-O.xls"), QStringLiteral("setTable 'I-O'$"),
        QStringLiteral("selectColumn Name of process"), QStringLiteral("freshRead"), cell(process)};
    QStringList effects;
    // Adds a column's cursor calls to expected at once but collects its window effects in effects,
    // because these come only after the whole workbook has been read. A column without effects
    // leaves effectOf empty, which ends the loop before its first pass.
    const auto read = [&](const QString& header, int rows,
                          const std::function<QStringList(int)>& cellOf,
                          const std::function<QStringList(int)>& effectOf = {}) {
        expected << column(header, rows, cellOf);
        for (int i = 0; effectOf && i < rows; ++i) {
            effects << effectOf(i);
        }
    };
    read(QStringLiteral("Win text"), 16,
         [](int i) { return QStringList{cell(QString::number(winText(i)))}; });
    // These cells are read only where "Win text" is 1. Rows 6 and 13 add nothing but their step;
    // row 5 of "Text win 1" gives "Valve 2 on".
    for (int value = 0; value < 2; ++value) {
        read(QStringLiteral("Text win %1").arg(value), 16, [value](int i) {
            return winText(i) == 1 ? QStringList{cell(name(i) + (value ? " on" : " off"))}
                                   : QStringList{};
        });
    }
    // Each row's cell is read, but only a 1 has an effect: the image is shown and enabled. A 0
    // leaves the window as it is.
    read(
        QStringLiteral("Win pic"), 16,
        [](int i) {
            return QStringList{cell(winPic(i) ? QStringLiteral("1") : QStringLiteral("0"))};
        },
        [](int i) {
            return winPic(i) ? QStringList{QStringLiteral("Image1(%1) shown: true").arg(i),
                                           QStringLiteral("Image1(%1) enabled: true").arg(i)}
                             : QStringList{};
        });
    for (int value = 0; value < 2; ++value) {
        read(QStringLiteral("Pic win %1").arg(value), 16, [value](int i) {
            return winPic(i) ? QStringList{cell(picture(i, value))} : QStringList{};
        });
    }
    // Sounds are read for all sixteen rows without a condition, so the empty cells of channel 15
    // appear in the trace.
    for (int value = 0; value < 2; ++value) {
        read(QStringLiteral("Sound %1").arg(value), 16,
             [value](int i) { return QStringList{cell(sound(i, value))}; });
    }
    // Here the effect belongs to the 0: a channel without automatic control gets its manual
    // button.
    read(
        QStringLiteral("Automatic control"), 16,
        [](int i) {
            return QStringList{cell(automatic(i) ? QStringLiteral("1") : QStringLiteral("0"))};
        },
        [](int i) {
            return automatic(i) ? QStringList{}
                                : QStringList{QStringLiteral("Command4(%1) shown: true").arg(i),
                                              QStringLiteral("Command4(%1) enabled: true").arg(i)};
        });
    // The caption is read for each channel but used only on manual buttons. The outputs start
    // switched off, so channel 10 reads "Heater 1 On", the action that a click would take.
    read(
        QStringLiteral("Caption"), 16, [](int i) { return QStringList{cell(name(i))}; },
        [](int i) {
            return automatic(i)
                       ? QStringList{}
                       : QStringList{QStringLiteral("Command4(%1): %2 On").arg(i).arg(name(i))};
        });
    // One row per module column, the input module's cell first and the output module's second. The
    // checksum is stored as 1 or 0.
    const QStringList inputThenOutput[4] = {{QStringLiteral("1"), QStringLiteral("2")},
                                            {QStringLiteral("1"), QStringLiteral("2")},
                                            {QStringLiteral("1"), QStringLiteral("0")},
                                            {QStringLiteral("9600"), QStringLiteral("9600")}};
    const QString moduleHeaders[4] = {QStringLiteral("Com port"), QStringLiteral("Address"),
                                      QStringLiteral("Checksum"), QStringLiteral("Baudrate")};
    for (int c = 0; c < 4; ++c) {
        // The lambda refers to the loop variable, which is fine because read calls it before
        // returning.
        read(moduleHeaders[c], 2,
             [&](int row) { return QStringList{cell(inputThenOutput[c][row])}; });
    }
    // The workbook has no MQTT, Alarms, Modbus or History sheet: no plant link, no alarms, no
    // server, the history as by default.
    expected << QStringLiteral("setTable 'MQTT'$") << QStringLiteral("selectColumn Setting")
             << QStringLiteral("freshRead") << QStringLiteral("setTable 'Alarms'$")
             << QStringLiteral("selectColumn Channel") << QStringLiteral("freshRead")
             << QStringLiteral("setTable 'Modbus'$") << QStringLiteral("selectColumn Setting")
             << QStringLiteral("freshRead") << QStringLiteral("setTable 'History'$")
             << QStringLiteral("selectColumn Setting") << QStringLiteral("freshRead");
    // The start controls go first, then the caption changes and the report gets its five opening
    // lines. Only after the Start entry do the effects collected from the columns show.
    expected << QStringLiteral("Text1 shown: false") << QStringLiteral("Command2 shown: false")
             << QStringLiteral("Command2 enabled: false") << QStringLiteral("caption: ") + process
             << QStringLiteral("Report:               Report        Pump station")
             << QStringLiteral("Report: ") + QString(90, QLatin1Char('_'))
             << QStringLiteral("Report: Date | Time | Events")
             << QStringLiteral("Report: ") + QString(90, QLatin1Char('_'))
             << entry(QStringLiteral("  Start")) << effects;
    // All sixteen outputs are switched off before the first input word is read, those with manual
    // buttons included.
    for (int i = 0; i < kChannelCount; ++i) {
        expected << fire(i, 0);
    }
    // The masks are the powers of two from 1 to 32768, one for each bit of the input word, and
    // MaskIndex stands one past the last of their indexes 0 to 15.
    expected << selectModuleTrace(kInputModule, 28753) << QStringLiteral("ConfigFlag true")
             << QStringLiteral("ChecksumEnabled true")
             << QStringLiteral(
                    "BitMask: 1 2 4 8 16 32 64 128 256 512 1024 2048 4096 8192 16384 "
                    "32768")
             << QStringLiteral("MaskIndex: 16") << QStringLiteral("PrevInputWord: 3")
             << QStringLiteral("Timer1: true") << QStringLiteral("ReadInputWord -> 4097")
             << QStringLiteral("StatusCode -> 0");
    // The initial full poll: every channel reacts, bits 0 and 12 are on. What happens between
    // two platform calls shows as one group, so a channel's text and report entry appear with
    // the next call after them.
    for (int i = 0; i < kChannelCount; ++i) {
        // Bit i of the word is channel i's value: for channel 12, 0x1001 >> 12 is 1, while for
        // channel 1 the shift gives 0x800, whose lowest bit is 0.
        const int value = (0x1001 >> i) & 1;
        QStringList group;
        if (winText(i) == 1) {
            group
                << QStringLiteral("Label2(%1): %2").arg(i).arg(name(i) + (value ? " on" : " off"));
        }
        if (winText(i) == 1) {
            group << entry(name(i) + (value ? " on" : " off"));
        }
        // LoadPicture is a platform call, so it closes the group gathered so far. The new picture
        // then opens the next group, which shows with the call after it. Channel 0 gives its text,
        // its report entry, LoadPicture, the new picture and then the sound calls.
        if (winPic(i)) {
            expected << group << QStringLiteral("LoadPicture ") + picture(i, value);
            group = QStringList{QStringLiteral("Image1(%1): new picture").arg(i)};
        }
        // With no sound path there are no player calls: a beep takes their place, and the status
        // line's text waits in the group for the next call.
        if (i == 15) {
            expected << group << QStringLiteral("Beep");
            group = QStringList{QStringLiteral("Label3:   The file is not found!")};
        } else {
            expected << group << QStringLiteral("FileName ") + sound(i, value)
                     << QStringLiteral("Wait false") << QStringLiteral("Command sound");
            group.clear();
        }
        // Only automatic channels pass their input on to an output. Channel 12 is on, but its
        // output is left alone.
        if (automatic(i)) {
            expected << group << fire(i, value);
            group.clear();
        }
        // Empty for channels 0 to 14, whose groups were closed above. For channel 15 it brings the
        // status line's text, which no later call of that channel would flush.
        expected << group;
    }
    // The poll timer is started once, at the end (no Fire stops or starts it); with no platform
    // call after the poll's last step the two show as one group.
    expected << QStringLiteral("Timer2: true") << QStringLiteral("PrevInputWord: 4097");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_TRUE(form().Timer1->isActive());
    EXPECT_TRUE(form().station.Timer2->isActive());
    EXPECT_EQ(form().station.state.ReportPath, QStringLiteral("c:\\Quorvanta\\Pump station.txt"));
}

// A path box naming the same station saved as .xlsx or .ods starts it exactly as the .xls does:
// every window change, cursor call and module access in the same order. (The report, one file for
// the three starts, and the path box's own text are left out of the comparison.)
// Records what the station shows, one line a change, with no window at all.
class RecordingView : public StationView {
  public:
    // The lines in the order of the calls, read directly by the test.
    QStringList shown;

    void WorkbookTrouble(const QString& text) override { add(u"path box", text); }
    void StartControlsGone() override { add(u"start controls gone"); }
    void ShowCaption(const QString& caption) override { add(u"caption", caption); }
    void ShowTextDisplay(Integer channel) override { add(u"text display", channel); }
    void ShowPictureDisplay(Integer channel) override { add(u"picture display", channel); }
    void ShowManualButton(Integer channel) override { add(u"manual button", channel); }
    void StartIconAnimation() override { add(u"icon animation"); }
    void ShowChannelText(Integer channel, const QString& text) override {
        add(u"text", channel, text);
    }
    // The file that was found is not recorded, only the path as the workbook gives it.
    void ShowChannelPicture(Integer channel, const QString& path,
                            const paths::FoundFile&) override {
        add(u"picture", channel, path);
    }
    void ShowManualCaption(Integer channel, const QString& caption) override {
        add(u"caption of button", channel, caption);
    }
    // Records that a tooltip was set but not its words, which ManualButtonClickReachesItsChannel
    // checks.
    void ShowManualTooltip(Integer channel, const QString&) override {
        add(u"tooltip of button", channel);
    }
    void ShowStatusLine(const QString& text) override { add(u"status line", text); }
    void StationEnding(const QString& message) override { add(u"ending", message); }

  private:
    // Gives lines such as "text 0: Pump 1 on", "manual button 10" or just "icon animation". A null
    // text leaves out the colon, while an empty text that is not null would keep it.
    void add(QStringView what, std::optional<int> channel = {}, const QString& text = {}) {
        shown << what.toString() + (channel ? QStringLiteral(" %1").arg(*channel) : QString()) +
                     (text.isNull() ? QString() : QStringLiteral(": ") + text);
    }
    // For lines with a text but no channel. Passing nullopt selects the overload with three
    // parameters, so this one does not call itself.
    void add(QStringView what, const QString& text) { add(what, std::nullopt, text); }
};

// Start-up's effects come to a face without a window in the order they come to the window: the
// read's order, then the initial poll's.
TEST_F(StartUpTest, AFaceWithoutAWindowSeesStartUpInTheSameOrder) {
    installWorkbook(QStringLiteral("station-libreoffice.xls"));
    installMedia();
    RecordingView view;
    // From here on the station reports to the view in place of the form. This has to happen before
    // Start, since the first changes come during the command itself.
    form().drawThrough(view);
    watched.link.inputWords = {0x1001};

    // Start is given to the station as a command with the path in it, so neither the path box nor
    // the button takes part.
    ASSERT_TRUE(form().station.command(
        {station_command::Start{QStringLiteral("c:\\Quorvanta\\I-O.xls")}, command_by::kWindow}));

    QStringList expected{QStringLiteral("start controls gone"),
                         QStringLiteral("caption: Pump station")};
    // The view is told of each text display, although the window's trace in WholeStartUpInOrder
    // has no line for that column.
    for (int i = 0; i < kChannelCount; ++i) {
        if (winText(i) == 1) {
            expected << QStringLiteral("text display %1").arg(i);
        }
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if (winPic(i)) {
            expected << QStringLiteral("picture display %1").arg(i);
        }
    }
    // The button and its tooltip come together for each channel. The captions follow in a round of
    // their own, because "Caption" is a later column than "Automatic control".
    for (int i = 0; i < kChannelCount; ++i) {
        if (!automatic(i)) {
            expected << QStringLiteral("manual button %1").arg(i)
                     << QStringLiteral("tooltip of button %1").arg(i);
        }
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if (!automatic(i)) {
            expected << QStringLiteral("caption of button %1: %2 On").arg(i).arg(name(i));
        }
    }
    // Comes after the stored cells and before the poll, at the point where the window's trace has
    // Timer1 starting.
    expected << QStringLiteral("icon animation");
    // The poll again, but a view hears nothing of sounds, outputs or report entries. Only texts,
    // pictures and the final status line remain.
    for (int i = 0; i < kChannelCount; ++i) {
        const int value = (0x1001 >> i) & 1;
        if (winText(i) == 1) {
            expected
                << QStringLiteral("text %1: %2").arg(i).arg(name(i) + (value ? " on" : " off"));
        }
        if (winPic(i)) {
            expected << QStringLiteral("picture %1: %2").arg(i).arg(picture(i, value));
        }
    }
    expected << QStringLiteral("status line:   The file is not found!");
    EXPECT_EQ(view.shown, expected);
    // The form did not receive the message that the start controls are gone, so its own button is
    // unchanged.
    EXPECT_TRUE(form().Command2->isEnabled()) << "the window was told nothing";
    // The view ends with this test body while the station lives on in the fixture, so drawing has
    // to go back to the form first.
    form().drawThrough(form());
}

TEST_F(StartUpTest, EveryWorkbookFormatStartsTheSameStation) {
    installMedia();
    // Holds the trace of the .xls start, the first in the list; the other two are compared with
    // it.
    std::optional<QStringList> first;
    for (const char* extensionName : {"xls", "xlsx", "ods"}) {
        const QString extension = QString::fromLatin1(extensionName);
        SCOPED_TRACE(extension.toStdString());
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/station-libreoffice.") + extension,
                        drive.local(QStringLiteral("Quorvanta/I-O.") + extension)));
        // Each pass has a station of its own that ends with the pass, because a station folder can
        // be held by only one at a time.
        WatchedStation station{std::make_unique<FileWorkbookCursor>()};
        station.link.inputWords = {0x1001};
        station.link.statusCodes = {0};
        const QString path = QStringLiteral("c:\\Quorvanta\\I-O.") + extension;
        station.form().Text1->setText(path);
        station.form().Command2_Click();
        // The file name differs between the passes by its extension, so it is replaced by a fixed
        // word before the comparison.
        QStringList trace = station.takeTrace().replaceInStrings(path, QStringLiteral("PATH"));
        trace.removeIf([](const QString& line) {
            return line.startsWith(u"Report: ") || line.startsWith(u"Text1: ");
        });
        // Proves that the cursor opened the file from the path box, which equal traces alone would
        // not show.
        EXPECT_TRUE(trace.contains(QStringLiteral("setFile PATH")));
        if (first) {
            EXPECT_EQ(trace, *first);
        } else {
            first = trace;
        }
    }
}

// A workbook that can be found but not used, with the error window and the report expected from
// it.
struct BrokenWorkbook {
    const char* name;
    const char* fixture;
    const char* message;  // how it begins
    const char* caption;
    int reportLines;  // 0: no report was made
};

class StartUpBrokenWorkbookTest : public StartUpTest,
                                  public ::testing::WithParamInterface<BrokenWorkbook> {};

// Pressed through the real button, so the window's rule for unhandled errors catches the error.
TEST_P(StartUpBrokenWorkbookTest, ErrorReachesTheOperatorAndTheReportKeepsItsStart) {
    const BrokenWorkbook& row = GetParam();
    installWorkbook(QString::fromLatin1(row.fixture));

    form().Command2->click();

    // Must hold before the first entry is read below: exactly one error was shown.
    ASSERT_EQ(watched.station.errors.shown.size(), 1);
    EXPECT_EQ(watched.station.errors.shown[0].first, QString::fromUtf8(row.caption));
    EXPECT_TRUE(watched.station.errors.shown[0].second.startsWith(QString::fromUtf8(row.message)))
        << watched.station.errors.shown[0].second.toStdString();
    const QStringList report = reportLines();
    // The number of lines tells how far Start got: five are the title, a rule, the column heading,
    // a second rule and the Start entry.
    if (row.reportLines == 0) {
        EXPECT_TRUE(report.isEmpty());
    } else {
        ASSERT_EQ(report.size(), row.reportLines + 1);  // the last line ends too
        EXPECT_EQ(report[row.reportLines - 1], QStringLiteral("18.12.2026 | 11:05:00 |   Start"));
    }
    // The station stays stopped after the error: the start controls are gone, the poll timer does
    // not run and no module was addressed.
    EXPECT_TRUE(form().Command2->isHidden());
    EXPECT_FALSE(form().station.Timer2->isActive());
    EXPECT_TRUE(watched.takeTrace().filter(QStringLiteral("ComPort")).isEmpty());
}

// The first workbook fails at a cell, when the name of the process is already known, so the error
// window carries that name and the report has its heading. The second cannot be read at all, which
// leaves the program's own name and no report.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, StartUpBrokenWorkbookTest,
    ::testing::Values(
        BrokenWorkbook{"EmptyAutomaticControl", "empty-automatic-xlwt.xls",
                       "Type mismatch: column \"Automatic control\", data row 3: empty cell",
                       "Pump station", 5},
        BrokenWorkbook{"NotAWorkbook", "not-a-workbook.xls",
                       "Not a workbook: c:\\Quorvanta\\I-O.xls", "Quorvanta", 0}),
    RowName());

TEST_F(StartUpTest, ManualButtonClickReachesItsChannel) {
    installWorkbook(QStringLiteral("station-xlwt.xls"));
    installMedia();
    form().Command2->click();
    // Takes start-up's lines out of the way, so that the check for OutputChannel 14 can only be
    // met by the click.
    watched.takeTrace();
    EXPECT_EQ(form().Command4[14]->toolTip(),
              QStringLiteral("Output 14 is off. Click to switch it on."));

    form().Command4[14]->click();

    // The button names the next action, so switching the output on turns its text to "Off", while
    // the report records the "On" that was done.
    EXPECT_EQ(form().Command4[14]->text(), QStringLiteral("Level high Off"));
    EXPECT_EQ(form().Command4[14]->toolTip(),
              QStringLiteral("Output 14 is on. Click to switch it off."));
    EXPECT_EQ(form().station.state.ManualState[14], 1);
    EXPECT_TRUE(watched.takeTrace().contains(QStringLiteral("OutputChannel 14")));
    // The last element is the empty text after the final line end, so the newest entry is the one
    // before it. Out of range, value gives an empty text instead of an assertion.
    EXPECT_EQ(reportLines().value(reportLines().size() - 2),
              QStringLiteral("18.12.2026 | 11:05:00 | Level high On"));
}

}  // namespace

namespace {

// `quorvanta --start`: a workbook that is not there yet is waited for, then the station starts.
TEST_F(StartUpTest, UnattendedStartWaitsForTheWorkbookAndThenRuns) {
    const QString path = QStringLiteral("c:\\Quorvanta\\I-O.xls");
    UnattendedStart start(form().station, path);

    // The test makes each attempt itself through pressStart and so need not wait for the ten
    // seconds between retries.
    start.pressStart();

    EXPECT_EQ(form().Text1->text(), QStringLiteral("The file is not found!"));
    EXPECT_EQ(form().Label3->text(),
              QStringLiteral("Waiting for c:\\Quorvanta\\I-O.xls: trying again every 10 s"));
    EXPECT_TRUE(start.waiting());
    // Start stays enabled during the wait, so an operator can still press it.
    EXPECT_TRUE(form().Command2->isEnabled());

    start.pressStart();  // the retry, the file still missing: the same again
    EXPECT_TRUE(start.waiting());
    // Attempts without a workbook leave no trace in the report.
    EXPECT_TRUE(reportLines().isEmpty());

    installWorkbook(QStringLiteral("station-xlwt.xls"));
    installMedia();
    start.pressStart();

    EXPECT_FALSE(start.waiting());
    // Only the beginning is tested, because the initial poll may write its own message to the same
    // label.
    EXPECT_FALSE(form().Label3->text().startsWith(QLatin1String("Waiting for")))
        << "no longer waiting";
    EXPECT_FALSE(form().Command2->isEnabled());
    // Index 4 is the fifth line, right after the heading, so the attempts that failed wrote
    // nothing ahead of it.
    EXPECT_EQ(reportLines().value(4), QStringLiteral("18.12.2026 | 11:05:00 |   Start"));
}

}  // namespace
