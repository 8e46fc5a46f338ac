// The station core alone, on recording fakes of its platform and without any face: what it does
// is read from the events of its stream. This program links the core library and no window.

#include "call_trace.h"
#include "recording_fakes.h"
#include "temp_drive.h"
#include "test_module.h"

#include "platform/paths.h"
#include "station/station.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace station_event;

// One line per event, with what a face would take from it.
QString describe(const StationEvent& event) {
    QString line;
    const auto kind = [](NoticeKind kind) {
        switch (kind) {
            case NoticeKind::Problem:
                return QStringLiteral("problem");
            case NoticeKind::Recovery:
                return QStringLiteral("recovery");
            case NoticeKind::Information:
                return QStringLiteral("information");
        }
        return QString();
    };
    // Each handler keeps only what the tests compare. A tooltip gives its channel but not its
    // wording, and a picture gives its station path, which does not change with the run's
    // temporary folder.
    on(
        event,
        [&](const ChannelText& e) {
            line = QStringLiteral("text %1: %2").arg(e.channel).arg(e.text);
        },
        [&](const ChannelPicture& e) {
            line = QStringLiteral("picture %1: %2").arg(e.channel).arg(e.stationPath);
        },
        [&](const ManualCaption& e) {
            line = QStringLiteral("caption %1: %2").arg(e.channel).arg(e.caption);
        },
        [&](const ManualTooltip& e) { line = QStringLiteral("tooltip %1").arg(e.channel); },
        [&](const StatusNotice& e) {
            line = QStringLiteral("notice %1: %2").arg(kind(e.kind), e.text);
        },
        [&](const ReportEntry& e) {
            // The kind is shown as a number, which the expectations also build from EventKind. The
            // text is filled in last, so a percent sign within it is not taken for a place marker.
            line = QStringLiteral("entry %1%2%3: %4")
                       .arg(int(e.kind))
                       .arg(e.channel ? QStringLiteral(" channel %1").arg(*e.channel) : QString())
                       .arg(e.by.isEmpty() ? QString() : QStringLiteral(" by ") + e.by)
                       .arg(e.text);
        },
        [&](const StateSettled& e) {
            // Both words are decimal: input bit 3 alone reads 8, output bit 6 alone reads 64. The
            // failing marks appear only when set, so a healthy poll ends in `settled in 8 out 8`.
            line = QStringLiteral("settled in %1 out %2%3%4")
                       .arg(e.inputWord)
                       .arg(e.wantedOutputs)
                       .arg(e.inputFailing ? QStringLiteral(" input failing") : QString())
                       .arg(e.outputFailing ? QStringLiteral(" output failing") : QString());
        },
        [&](const AlarmShown& e) { line = QStringLiteral("alarm %1").arg(e.channel); });
    return line;
}

class EventRecorder : public StationSubscriber {
  public:
    QStringList events;
    void take(const StationEvent& event) override {
        const QString line = describe(event);
        if (!line.isEmpty()) {
            events << line;
        }
    }
};

// A running station without a workbook: input module COM1 address 1, output module COM2
// address 5, every channel's sounds in place, channel 3 with its texts and pictures and its
// output switched by its input, channel 6 switched by hand.
class StationStreamTest : public ::testing::Test {
  protected:
    StationStreamTest() {
        // The folder must come first: QFile creates a file but not its parent folder, so the touch
        // calls below would fail.
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        StationState& state = core.state;
        setModules(state, TestModule{1, 1, false, 9600}, TestModule{2, 5, false, 9600});
        state.InputWordRead = true;
        for (int i = 0; i < kChannelCount; ++i) {
            state.BitMask[i] = Long{1} << i;
            state.Sound0[i] = state.Sound1[i] = QStringLiteral("c:\\Quorvanta\\Pic\\sound.wav");
        }
        // All channels share one sound path, so this one file serves every one of them.
        touch(state.Sound0[0]);
        state.WinText[3] = 1;
        state.WinPic[3] = 1;
        state.AutomaticControl[3] = 1;
        state.TextWin0[3] = QStringLiteral("Valve closed");
        state.TextWin1[3] = QStringLiteral("Valve open");
        state.PicWin0[3] = QStringLiteral("c:\\Quorvanta\\Pic\\closed.png");
        state.PicWin1[3] = QStringLiteral("c:\\Quorvanta\\Pic\\open.png");
        // Only the picture for on is created. The poll test relies on closed.png staying missing,
        // since it expects a problem notice about it.
        touch(state.PicWin1[3]);
        state.ChannelCaption[6] = QStringLiteral("Pump");
        for (int i = 0; i < kChannelCount; ++i) {
            // Channel 6 alone is manual, so a SetOutput command can switch it; the same command
            // for channel 3 changes nothing.
            state.AutomaticControl[i] = i == 6 ? 0 : 1;
        }
        // The core reads its monotonic time from the `now` member, which moves only in tick(), one
        // second per poll, however fast the test runs.
        core.MonotonicNow = [this] { return now; };
        core.subscribe(recorder);
    }

    // Makes an empty file at the local place of a station path. A failed assertion leaves only
    // this function, so the constructor would go on with the failure recorded.
    void touch(const QString& stationPath) {
        QFile file(paths::localPath(stationPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // One tick of the poll timer, the module answering `status` (0: it answered) with `word`.
    QStringList tick(std::int32_t word, std::int32_t status = 0,
                     const QString& text = QStringLiteral("COM1 module 01: no reply")) {
        recorder.events.clear();
        // Word, status and text are queued together, one of each per poll, so the three lists stay
        // in step. The text is queued even for status 0, when the expected events show none of it.
        link.inputWords.push_back(word);
        link.statusCodes.push_back(status);
        link.statusTexts.push_back(text);
        now += std::chrono::seconds(1);
        core.RunEntryPoint([this] { core.Timer2_Timer(); });
        return recorder.events;
    }

    // The order of these members matters: the trace is built before the link and the sound player
    // that take it, and those two and the workbook before the core that is built on them.
    TempDrive drive;
    CallTrace trace;
    RecordingModuleLink link{trace};
    RecordingSoundPlayer sound{trace};
    UnusedWorkbookCursor workbook;
    Station core{StationPlatform{link, sound, workbook}};
    EventRecorder recorder;
    std::chrono::steady_clock::time_point now{};
};

// The poll's effects come in the order the window, the report and the plant link have always
// seen them, and what the core decides reaches the faces only as events.
TEST_F(StationStreamTest, APollTellsItsEffectsInTheirOrder) {
    struct Case {
        const char* what;
        std::int32_t word;
        std::int32_t status;
        QStringList events;
    };
    const QString missingClosed =
        paths::withLocalPath(QStringLiteral("c:\\Quorvanta\\Pic\\closed.png")) +
        QStringLiteral("  The file is not found!");
    // The cases run in order on one station and build on each other: channel 3 can go off because
    // the first case put it on, and the recovery needs the failure before it. In the first, 1 << 3
    // is 8, and channel 3 follows its input, so the outputs settle at 8 too.
    const Case cases[] = {
        {"channel 3 on: text, its entry, picture, then the outputs",
         1 << 3,
         0,
         {QStringLiteral("text 3: Valve open"),
          QStringLiteral("entry %1 channel 3: Valve open").arg(int(EventKind::Change)),
          QStringLiteral("picture 3: c:\\Quorvanta\\Pic\\open.png"),
          QStringLiteral("settled in 8 out 8")}},
        {"channel 3 off: its picture is missing, told as a problem",
         0,
         0,
         {QStringLiteral("text 3: Valve closed"),
          QStringLiteral("entry %1 channel 3: Valve closed").arg(int(EventKind::Change)),
          QStringLiteral("notice problem: ") + missingClosed,
          QStringLiteral("settled in 0 out 0")}},
        {"the input module fails: a problem and its entry",
         0,
         4,
         {QStringLiteral("notice problem: COM1 module 01: no reply"),
          QStringLiteral("entry %1: COM1 module 01: no reply").arg(int(EventKind::Failure)),
          QStringLiteral("settled in 0 out 0 input failing")}},
        {"it answers again: a recovery and its entry",
         0,
         0,
         {QStringLiteral("notice recovery: COM1 module 01: answers again"),
          QStringLiteral("entry %1: COM1 module 01: answers again").arg(int(EventKind::Recovery)),
          QStringLiteral("settled in 0 out 0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tick(c.word, c.status), c.events);
    }
}

TEST_F(StationStreamTest, ACommandFromAFaceIsToldToEveryFaceWithItsBy) {
    // The entry names the state reached, Pump On, while the button's caption turns to the
    // opposite, Pump Off. No poll has run, so the input word is still 0, and output bit 6 gives
    // 64.
    core.command({station_command::SetOutput{6, true}, QStringLiteral("plant link alice")});
    EXPECT_EQ(recorder.events,
              (QStringList{QStringLiteral("entry %1 channel 6 by plant link alice: Pump On (by "
                                          "plant link alice)")
                               .arg(int(EventKind::Manual)),
                           QStringLiteral("caption 6: Pump Off"), QStringLiteral("tooltip 6"),
                           QStringLiteral("settled in 0 out 64")}));
    recorder.events.clear();
    core.command({station_command::SetOutput{6, true}, QStringLiteral("modbus 127.0.0.1")});
    EXPECT_TRUE(recorder.events.isEmpty()) << "the output is on already";
    core.command({station_command::SetOutput{3, true}, QStringLiteral("modbus 127.0.0.1")});
    EXPECT_TRUE(recorder.events.isEmpty()) << "channel 3 is switched by its input";
}

// The alarm summary takes the status line from a notice that tells a failure is over, whatever
// its words, and never from a problem, whatever its words.
TEST_F(StationStreamTest, TheAlarmSummaryYieldsByTheNoticesKindNotItsWords) {
    struct Case {
        const char* text;
        NoticeKind kind;
        bool summaryShown;
    };
    // Words and kinds are crossed in the first two cases, so a choice made by the text would fail
    // both. Information holds the line while it has words and gives way when it is empty.
    const Case cases[] = {
        {"COM1 module 01: answers again", NoticeKind::Problem, false},
        {"COM1 module 01: no reply within 200 ms", NoticeKind::Recovery, true},
        {"Modbus TCP: listening on 127.0.0.1:1502", NoticeKind::Information, false},
        {"", NoticeKind::Information, true},
    };
    core.StartAlarms(AlarmSettings{{{6, 1, 1, 0}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The notice is in place before the alarm comes, so the poll that raises the alarm has to
        // choose between the two.
        core.SetStatusLine(QString::fromUtf8(c.text), c.kind);
        tick(1 << 6);
        EXPECT_EQ(core.statusLine() == QStringLiteral("Alarm: Channel 6 (priority 1); 1 not "
                                                      "acknowledged"),
                  c.summaryShown)
            << qPrintable(core.statusLine());
        // Ends the round: the input goes off and the alarm is acknowledged, so the next case
        // raises it anew and the summary again counts 1.
        tick(0);
        core.command({station_command::Acknowledge{6}, command_by::kWindow});
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A QCoreApplication is enough, as nothing here draws a window. It outlives the tests, so Qt
    // objects made in them have an application for their whole life.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
