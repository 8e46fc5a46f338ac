/*
 * Writes event reports to a temporary drive, through event_report::start and append or through a
 * whole TestStation, and compares the files byte for byte. start puts a header into a report that
 * does not exist yet and then adds a start entry; append adds one entry. FixedClock supplies a
 * constant date and time, so the expected bytes are constant as well. Failures arrive as
 * StationError, and the tests then check its kind and path and that what was already on disk is
 * unharmed.
 */
#include "plantlink/plant_payloads.h"
#include "platform/station_error.h"
#include "report/event_report_file.h"

#include "recording_fakes.h"
#include "station_fixture.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

// The report as the station is given it; the fixture's localReport is the same file as the test
// opens it.
const QString kReport = QStringLiteral("c:\\Quorvanta\\Plant.txt");
const QByteArray kRule(90, '_');

// ASSERT macros need a function returning void, so a file that cannot be opened is recorded as a
// failure and read as empty.
QByteArray readBytes(const QString& localPath) {
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << localPath.toStdString();
        return {};
    }
    return file.readAll();
}

// A failed ASSERT leaves only this function; the calling test goes on. Opening with WriteOnly
// empties a file that is already there, and the QFile's destructor writes out and closes.
void writeBytes(const QString& localPath, const QByteArray& bytes) {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << localPath.toStdString();
    file.write(bytes);
}

// The line expected for one entry: FixedClock's date and time, the text as it is, and CR LF.
QByteArray entryBytes(const QByteArray& text) {
    return "18.12.2026 | 11:05:00 | " + text + "\r\n";
}

struct ReportFolder : ::testing::Test {
    // Has to stay the first member: the initialisers of folder and localReport use it, and members
    // are built in the order they are declared.
    TempDrive drive;
    QString folder = drive.makeDir(QStringLiteral("Quorvanta"));
    QString localReport = drive.local(QStringLiteral("Quorvanta/Plant.txt"));
    FixedClock clock;
};

using EventReportTest = ReportFolder;

TEST_F(EventReportTest, FirstStartUpWritesHeaderAndStartEntry) {
    TestStation station;
    station.startReport(QStringLiteral("Plant"), kReport);

    // Three blanks stand before Start: one belongs to the separator, two to the entry's own text.
    const QByteArray expected = "              Report        Plant\r\n" + kRule + "\r\n" +
                                "Date | Time | Events\r\n" + kRule + "\r\n" +
                                "18.12.2026 | 11:05:00 |   Start\r\n";
    EXPECT_EQ(readBytes(localReport), expected);
    // Just one date and one time are read, both for the entry; the header needs neither.
    EXPECT_EQ(station.clock.readings, (QStringList{"date", "time"}));
}

TEST_F(EventReportTest, ExistingReportGetsOnlyTheStartEntryAtItsEnd) {
    // An existing file never gets a header, not even an empty one. The entry follows the old bytes
    // directly, so after "written by hand" the date stands on the same line.
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"empty file", ""},
        {"earlier run", "              Report        Plant\r\n" + entryBytes("  Start")},
        {"last line without line end", "written by hand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(localReport, c.before);
        event_report::start(kReport, QStringLiteral("Plant"), clock);
        EXPECT_EQ(readBytes(localReport), c.before + entryBytes("  Start"));
    }
}

TEST_F(EventReportTest, EntryTextsAreWrittenUnchanged) {
    const struct {
        const char* name;
        QString text;
        QByteArray line;
    } cases[] = {
        {"empty text", QString(), "18.12.2026 | 11:05:00 | \r\n"},
        {"leading blanks", QStringLiteral("  Pump 1 On"), entryBytes("  Pump 1 On")},
        {"line break", QStringLiteral("first\nsecond"), entryBytes("first\nsecond")},
        {"Cyrillic", QStringLiteral("Насос 1 включён"), entryBytes("Насос 1 включён")},
        {"separator inside", QStringLiteral("a | b"), entryBytes("a | b")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed so that the file holds this one entry. append creates the file again but writes
        // no header, unlike start.
        QFile::remove(localReport);
        event_report::append(kReport, c.text, clock);
        const QByteArray bytes = readBytes(localReport);
        EXPECT_EQ(bytes, c.line);
        // Besides the bytes, the text must come back when read in the system's own encoding.
        QStringDecoder decoder(QStringConverter::System);
        EXPECT_TRUE(QString(decoder(bytes)).contains(c.text));
    }
}

TEST_F(EventReportTest, ReportDeletedWhileRunningIsStartedAnewWithItsHeader) {
    TestStation station;
    station.startReport(QStringLiteral("Plant"), kReport);
    // What start wrote before its entry is the header alone, so the start entry's length is cut
    // off the end.
    const QByteArray header = readBytes(localReport).chopped(entryBytes("  Start").size());
    ASSERT_TRUE(QFile::remove(localReport));

    // The station itself puts the header back here, since append alone would not. No second start
    // entry is expected.
    station.core->AppendReportEntry(QStringLiteral("Alarm"), EventKind::Change);
    EXPECT_EQ(readBytes(localReport), header + entryBytes("Alarm"));
    EXPECT_EQ(station.core->statusLine(),
              QStringLiteral("Report %1 was missing: started anew").arg(localReport));
}

TEST_F(EventReportTest, EmptyProcessNameReportIsFoundAgainByTheNextStartUp) {
    // An empty process name leaves a file called just ".txt", which counts as hidden on Linux. A
    // second start that missed it would write the header twice.
    const QString report = QStringLiteral("c:\\Quorvanta\\.txt");
    event_report::start(report, QString(), clock);
    event_report::start(report, QString(), clock);

    const QByteArray header = "              Report        \r\n" + kRule + "\r\n" +
                              "Date | Time | Events\r\n" + kRule + "\r\n";
    EXPECT_EQ(readBytes(drive.local(QStringLiteral("Quorvanta/.txt"))),
              header + entryBytes("  Start") + entryBytes("  Start"));
}

TEST_F(EventReportTest, ProcessNamesThatCouldLeaveTheFolderOrDisguiseTheNameAreRefused) {
    const QString separator = QStringLiteral("it holds \"%1\", which separates folders or drives");
    const QString control = QStringLiteral("it holds the control character %1");
    const QString hidden = QStringLiteral("it holds the invisible or reordering character %1");
    const struct {
        QString name;
        QString shown;  // as the message writes it
        QString why;    // empty: accepted
    } cases[] = {
        {QStringLiteral("../outside"), "../outside", separator.arg('/')},
        {QStringLiteral("sub/name"), "sub/name", separator.arg('/')},
        {QStringLiteral("sub\\name"), "sub\\name", separator.arg('\\')},
        {QStringLiteral("d:name"), "d:name", separator.arg(':')},
        {QStringLiteral("."), ".", "it is \".\", which names a folder"},
        {QStringLiteral(".."), "..", "it is \"..\", which names a folder"},
        {QStringLiteral("tab\there"), "tab\\x09here", control.arg("\\x09")},
        {QStringLiteral("line\nbreak"), "line\\x0abreak", control.arg("\\x0a")},
        {QStringLiteral("delete\x7f"), "delete\\x7f", control.arg("\\x7f")},
        {QStringLiteral("Plant 1"), {}, {}},
        {QStringLiteral("Насосная"), {}, {}},
        {QStringLiteral("..."), {}, {}},
        {QStringLiteral("a..b"), {}, {}},
        // Bidirectional controls and invisible characters disguise a name; joiners and the soft
        // hyphen belong to words.
        {QStringLiteral("abc\u202Etxt.exe"), "abc\\u202etxt.exe", hidden.arg("\\u202e")},
        {QStringLiteral("a\u061Cb"), "a\\u061cb", hidden.arg("\\u061c")},
        {QStringLiteral("a\u200Eb"), "a\\u200eb", hidden.arg("\\u200e")},
        {QStringLiteral("a\u200Fb"), "a\\u200fb", hidden.arg("\\u200f")},
        {QStringLiteral("a\u202Ab"), "a\\u202ab", hidden.arg("\\u202a")},
        {QStringLiteral("a\u2066b"), "a\\u2066b", hidden.arg("\\u2066")},
        {QStringLiteral("a\u2069b"), "a\\u2069b", hidden.arg("\\u2069")},
        {QStringLiteral("a\u200Bb"), "a\\u200bb", hidden.arg("\\u200b")},
        {QStringLiteral("a\u2060b"), "a\\u2060b", hidden.arg("\\u2060")},
        {QStringLiteral("\uFEFFa"), "\\ufeffa", hidden.arg("\\ufeff")},
        {QStringLiteral("C1\u0085"), "C1\\x85", control.arg("\\x85")},
        {QStringLiteral("می\u200Cخواهم"), {}, {}},
        {QStringLiteral("क्\u200Dष"), {}, {}},
        {QStringLiteral("Pump\u00ADstation"), {}, {}},
        // A UTF-16 surrogate alone is no character: no file name can hold it. A pair is one.
        {QStringLiteral("Plant ") + QChar(0xD800) + QStringLiteral(" A"), "Plant \\ud800 A",
         "it holds a lone surrogate \\ud800, which no file name can hold"},
        {QStringLiteral("Plant ") + QChar(0xDC00), "Plant \\udc00",
         "it holds a lone surrogate \\udc00, which no file name can hold"},
        {QStringLiteral("Plant \U0001F6B0"), {}, {}},
        // A file name here holds at most 255 bytes.
        {QString(251, QLatin1Char('x')), {}, {}},
        {QString(252, QLatin1Char('x')), QString(252, QLatin1Char('x')),
         "with \".txt\" it is 256 bytes long, more than the 255 a file name may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Taken before the attempt, to show that a refused name has created no file anywhere on
        // the drive, not even outside the report folder.
        const QStringList filesBefore = filesUnder(drive.root());
        try {
            event_report::start(QStringLiteral("c:\\Quorvanta\\") + c.name + QStringLiteral(".txt"),
                                c.name, clock);
            // Reached only if start raised nothing, so a row that gives a reason for refusal fails
            // here.
            EXPECT_TRUE(c.why.isEmpty());
            EXPECT_TRUE(
                QFileInfo(folder + QLatin1Char('/') + c.name + QStringLiteral(".txt")).isFile());
        } catch (const StationError& error) {
            // Reached only by a refusal, so a row without a reason fails here and shows the error.
            EXPECT_FALSE(c.why.isEmpty()) << error.what();
            EXPECT_EQ(error.kind(), ErrorKind::BadProcessName);
            EXPECT_EQ(error.message(), QStringLiteral("Name of process: %1 cannot name the report "
                                                      "file: %2")
                                           .arg(c.shown, c.why));
            EXPECT_EQ(filesUnder(drive.root()), filesBefore);
        }
    }
}

TEST_F(EventReportTest, FailuresNameTheLocalPathAndKeepWhatWasWritten) {
    // Leaves the report absent, so the missing folder is the only cause of the error.
    const auto noPreparation = [](const QString&) {};
    const struct {
        const char* name;
        bool withFolder;
        std::function<void(const QString& localReport)> prepare;
        ErrorKind kind;
        // What the error's path is followed by; empty unless something other than a regular file
        // stands there.
        const char* afterPath = "";
    } cases[] = {
        {"missing folder", false, noPreparation, ErrorKind::PathNotFound},
        {"report path is a folder", true, [](const QString& local) { QDir().mkdir(local); },
         ErrorKind::NotARegularFile, " (a folder)"},
        {"report path links to a device", true,
         [](const QString& local) { QFile::link(QStringLiteral("/dev/full"), local); },
         ErrorKind::NotARegularFile, " (a device)"},
        {"read-only report", true,
         [](const QString& local) {
             // Filled before it is made read-only, so that a lost or changed byte would show
             // afterwards.
             writeBytes(local, "kept\r\n");
             QFile::setPermissions(local, QFileDevice::ReadOwner);
         },
         ErrorKind::PermissionDenied},
    };
    // start and append must fail in the same way. They run one after the other on the same drive,
    // so the second also meets whatever the first left.
    const std::function<void(Clock&)> operations[] = {
        [](Clock& clock) { event_report::start(kReport, QStringLiteral("Plant"), clock); },
        [](Clock& clock) { event_report::append(kReport, QStringLiteral("x"), clock); },
    };
    std::string notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Permissions do not bind root, so this row could not fail as expected. It is passed over
        // and named at the end.
        if (c.kind == ErrorKind::PermissionDenied && ::geteuid() == 0) {
            notRun += notRun.empty() ? c.name : std::string(", ") + c.name;
            continue;
        }
        // Each case has a drive of its own. While it lives, kReport leads to it and not to the
        // fixture's drive, as the path expected in the error shows.
        TempDrive caseDrive;
        if (c.withFolder) {
            caseDrive.makeDir(QStringLiteral("Quorvanta"));
        }
        const QString local = caseDrive.local(QStringLiteral("Quorvanta/Plant.txt"));
        c.prepare(local);
        // Only a regular file is read: the link leads to /dev/full, which yields zeros without
        // end, so reading it whole would never finish.
        const QByteArray before = QFileInfo(local).isFile() ? readBytes(local) : QByteArray();

        for (const auto& operation : operations) {
            try {
                operation(clock);
                ADD_FAILURE() << "no error raised";
            } catch (const StationError& error) {
                EXPECT_EQ(error.kind(), c.kind) << error.what();
                EXPECT_EQ(error.where(), local + QString::fromUtf8(c.afterPath));
            }
        }
        if (!before.isEmpty()) {
            EXPECT_EQ(readBytes(local), before);
        }
        // A missing folder must still be missing: reporting the failure must not create it.
        EXPECT_EQ(QFileInfo::exists(caseDrive.local(QStringLiteral("Quorvanta"))), c.withFolder);
    }
    if (!notRun.empty()) {
        // GTEST_SKIP leaves the test at once, so it stands after the loop, where the other rows
        // have been checked.
        GTEST_SKIP() << "the others passed; needs an ordinary user, whom permissions bind: "
                     << notRun;
    }
}

TEST_F(EventReportTest, HundredThousandEntriesAreAllThereInOrder) {
    constexpr int kEntries = 100000;
    for (int i = 0; i < kEntries; ++i) {
        event_report::append(kReport, QString::number(i), clock);
    }
    const QList<QByteArray> lines = readBytes(localReport).split('\n');
    // Splitting at the line feeds gives one more piece than there are entries, the empty one after
    // the last line end. The other pieces keep their CR.
    ASSERT_EQ(lines.size(), kEntries + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_EQ(lines[i], "18.12.2026 | 11:05:00 | " + QByteArray::number(i) + "\r") << i;
    }
}

// A file system of a few pages mounted over the report folder while the object lives.
class SmallFileSystem {
  public:
    // Mounting takes privileges an ordinary user lacks, so failure is kept in mounted_ for the
    // test to ask about instead of being raised. The folder's own contents are hidden while the
    // mount lasts.
    explicit SmallFileSystem(const QString& folder) : folder_(QFile::encodeName(folder)) {
        mounted_ =
            ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
    }
    ~SmallFileSystem() {
        // Only a mount made here is undone. MNT_DETACH takes it away even while a file on it is
        // open, so the temporary folder can be removed afterwards.
        if (mounted_) {
            ::umount2(folder_.constData(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }

  private:
    // Kept because the destructor needs the same path again.
    QByteArray folder_;
    bool mounted_ = false;
};

// Fills the file system under `path` until it has no room left.
void fillUp(const QString& path) {
    QFile filler(path);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // QFile buffers, so write() alone can report success on a full disk; flush() is what brings
    // the lack of room to light.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

TEST_F(EventReportTest, AFullDiskLeavesNoTornLine) {
    // Destroyed at the end of the test body, before the fixture removes the drive that holds the
    // folder.
    SmallFileSystem disk(folder);
    if (!disk.mounted()) {
        // Nothing has run since the mount that would change errno, so it still gives the reason.
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    }
    // Comes before the filling, so that the report already has its first page and room left in it.
    event_report::start(kReport, QStringLiteral("Plant"), clock);
    // Read after start, so it holds the start entry as well as the header.
    const QByteArray header = readBytes(localReport);
    fillUp(folder + QStringLiteral("/filler"));

    // The entries fill the report's last page; one of them then runs over its end.
    QByteArray written = header;
    std::optional<StationError> failure;
    // Some 270 bytes are in the report already and an entry takes about 36, so with pages of 4,096
    // bytes the room ends after little more than a hundred entries. The bound of 1,000 only stops
    // a run that never fails.
    for (int i = 0; i < 1000 && !failure; ++i) {
        const QByteArray text = "Pump " + QByteArray::number(i) + " on";
        try {
            event_report::append(kReport, QString::fromLatin1(text), clock);
            // Grows only after append has returned, so it holds whole entries and not the one that
            // failed.
            written += entryBytes(text);
        } catch (const StationError& error) {
            failure = error;
        }
    }
    ASSERT_TRUE(failure) << "the small file system never filled up";
    EXPECT_EQ(failure->message(), QStringLiteral("Disk full: ") + localReport);
    // The entry that ran over the end must have left nothing behind, not even its first bytes.
    EXPECT_EQ(readBytes(localReport), written);

    // With room again, the next entry must begin on a line of its own, right after the last whole
    // one.
    QFile::remove(folder + QStringLiteral("/filler"));
    event_report::append(kReport, QStringLiteral("after"), clock);
    EXPECT_EQ(readBytes(localReport), written + entryBytes("after"));
}

}  // namespace
