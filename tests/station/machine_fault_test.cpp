// The real `quorvanta`, run as an ordinary user against the real `quorvanta-sim` on a
// pseudo-terminal, one row per fault of the machine it runs on: its report folder fills up, the
// report turns read-only, is deleted or replaced by a FIFO, the icon folder goes. Throughout, the
// outputs follow the inputs and the window answers; the status line and standard error say what
// is wrong and when it is mended; afterwards every entry of the run is in the report exactly once,
// in order, untorn, dated when its event happened.

#include "test_printers.h"

#include "demo_station.h"
#include "foreign_lock_file.h"
#include "ordinary_user.h"
#include "station_program.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace {

// Channels 8, 9 and 10 of the demo workbook: automatic, with a text, no picture and no alarm.
const QString kTexts[3][2] = {
    {QStringLiteral("Mains power OK"), QStringLiteral("Mains power FAILED")},
    {QStringLiteral("Local control"), QStringLiteral("Remote control")},
    {QStringLiteral("Door closed"), QStringLiteral("Door OPEN")}};
constexpr int kFirstChannel = 8;
// The demo workbook's automatic channels.
constexpr std::uint16_t kAutomatic = 0x07F3;
constexpr std::uint16_t kBefore = 0x0100;
const std::uint16_t kDuring[] = {0x0300, 0x0700, 0x0600};
constexpr std::uint16_t kAfter = 0x0400;

QString hexWord(std::uint16_t word) {
    return QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// The report texts of the changes from `from` to `to` on channels 8..10, in channel order.
QStringList changeTexts(std::uint16_t from, std::uint16_t to) {
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        const int bit = kFirstChannel + i;
        if (((from >> bit) & 1) != ((to >> bit) & 1)) {
            texts << kTexts[i][(to >> bit) & 1];
        }
    }
    return texts;
}

struct MachineFault {
    const char* name;
    // The station folder on a small file system of its own.
    bool smallDisk;
    // Makes the fault and clears it again; `folder` is the station folder as the station sees it.
    std::function<void(const QString& folder)> make;
    std::function<void(const QString& folder)> clear;
    // What the status line and standard error say meanwhile (%1: the report's local path), and
    // whether entries wait; empty for a fault that is no report's.
    const char* reportReason;
    bool startedAnew = false;  // the entries before the fault went with the report
};

const QString kReportName = QStringLiteral("Pumping station.txt");

class MachineFaultTest : public ::testing::TestWithParam<MachineFault> {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to run the station as another user";
        }
        ASSERT_TRUE(drive_.isValid());
        ASSERT_TRUE(copyDemoStation(staging_.path()));
        simulator_ = startDemoBus();
        line_ = simulator_->takeLine(QStringLiteral("line "));
        ASSERT_FALSE(line_.isEmpty()) << "the simulator gave no line";
        static_cast<void>(
            ::chown(QFile::encodeName(line_).constData(), kOrdinaryUser, kOrdinaryUser));

        StationProgram::Options options;
        options.errors = TestProcess::ErrorChannel::Kept;
        const QString folder = drive_.filePath(QStringLiteral("Quorvanta"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QStringList asStationUser = asOrdinaryUser();
        if (GetParam().smallDisk) {
            // A file system of its own in a mount namespace of its own, which the test reaches
            // through /proc/<pid>/root.
            options.runAs = QStringList{QStringLiteral("unshare"),
                                        QStringLiteral("--mount"),
                                        QStringLiteral("--propagation"),
                                        QStringLiteral("private"),
                                        QStringLiteral("sh"),
                                        QStringLiteral("-c"),
                                        QStringLiteral("mount -t tmpfs -o size=1m tmpfs \"$1\" && "
                                                       "cp -R \"$2\"/Quorvanta/. \"$1\" && "
                                                       "chown -R 65534:65534 \"$1\" && "
                                                       "shift 2 && exec \"$@\""),
                                        QStringLiteral("sh"),
                                        folder,
                                        staging_.path()} +
                            asStationUser;
        } else {
            ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                        {QStringLiteral("-R"),
                                         staging_.filePath(QStringLiteral("Quorvanta/.")), folder}),
                      0);
            options.runAs = asStationUser;
        }
        giveToOrdinaryUser(drive_.path());
        station_ = std::make_unique<StationProgram>(drive_.path(), line_, options);
        if (GetParam().smallDisk && !station_->listens() &&
            station_->standardError().contains(QLatin1String("mount"))) {
            GTEST_SKIP() << "no small file system could be mounted here: "
                         << station_->standardError().toStdString();
        }
        ASSERT_TRUE(station_->listens()) << "the station did not listen";
        seenFrom_ = GetParam().smallDisk
                        ? QStringLiteral("/proc/%1/root").arg(station_->processId())
                        : QString();
    }

    // The station folder as the station sees it.
    QString folder() const { return seenFrom_ + drive_.filePath(QStringLiteral("Quorvanta")); }
    QString localReport() const {
        return drive_.filePath(QStringLiteral("Quorvanta/")) + kReportName;
    }

    QString ask(const QByteArray& command) { return station_->ask(command); }

    // Sets the inputs and waits until the outputs follow, the window answering all along; the
    // times just before and after, for the entries to fall between.
    std::pair<QTime, QTime> setInputs(std::uint16_t word) {
        const QTime before = QTime::currentTime();
        simulator_->write("inputs " + hexWord(word).toLatin1());
        EXPECT_TRUE(waitUntil([&] {
            EXPECT_EQ(ask("ping"), QStringLiteral("pong"));
            simulator_->write("outputs?");
            return simulator_->takeLine(QStringLiteral("outputs ")) == hexWord(word & kAutomatic);
        })) << "outputs did not follow "
            << hexWord(word).toStdString();
        // A poll may still be writing its entries.
        QThread::msleep(300);
        return {before, QTime::currentTime()};
    }

    QByteArray reportBytes() const {
        QFile file(folder() + QLatin1Char('/') + kReportName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool statusIs(const QString& text) {
        return waitUntil([&] { return ask("status") == text; }, 10000);
    }
    int timesInStandardError(const QString& line) {
        return int(station_->standardError().count(QStringLiteral("quorvanta: ") + line +
                                                   QLatin1Char('\n')));
    }

    QTemporaryDir drive_;
    QTemporaryDir staging_;
    QString line_;
    QString seenFrom_;
    std::unique_ptr<TestProcess> simulator_;
    std::unique_ptr<StationProgram> station_;
};

TEST_P(MachineFaultTest, SupervisionGoesOnAndNoEntryIsLost) {
    const MachineFault& fault = GetParam();
    const QString report = localReport();
    simulator_->write("inputs " + hexWord(kBefore).toLatin1());
    ASSERT_EQ(ask("start"), QStringLiteral("ok"));
    setInputs(kBefore);

    fault.make(folder());
    QStringList expected;  // the entries written after the fault's start
    struct Dated {
        QString text;
        QTime from;
        QTime to;
    };
    QList<Dated> dated;
    std::uint16_t word = kBefore;
    const auto change = [&](std::uint16_t next) {
        const auto [from, to] = setInputs(next);
        const QStringList texts = changeTexts(word, next);
        for (const QString& text : texts) {
            expected << text;
            dated.append({text, from, to});
        }
        word = next;
        return int(texts.size());
    };
    const QString cannotBeWritten = QStringLiteral("Report %1 cannot be written: %2; ")
                                        .arg(report, QLatin1String(fault.reportReason));
    int waiting = 0;
    if (fault.smallDisk) {
        // The report's last page still has room: manual commands fill it, until one does not fit
        // (an even number of them, so the output ends as it began).
        for (int i = 0; i < 400 && !(i % 2 == 0 && ask("status").startsWith(cannotBeWritten));
             ++i) {
            ASSERT_EQ(ask("click 2"), QStringLiteral("ok"));
            expected << (i % 2 == 0 ? QStringLiteral("Inlet valve On")
                                    : QStringLiteral("Inlet valve Off"));
        }
        ASSERT_TRUE(ask("status").startsWith(cannotBeWritten)) << ask("status").toStdString();
        waiting = ask("status").mid(cannotBeWritten.size()).section(QLatin1Char(' '), 0, 0).toInt();
    }
    for (const std::uint16_t next : kDuring) {
        waiting += change(next);
        if (fault.reportReason[0] != '\0') {
            EXPECT_TRUE(statusIs(cannotBeWritten + QStringLiteral("%1 %2 waiting")
                                                       .arg(waiting)
                                                       .arg(waiting == 1 ? "entry" : "entries")))
                << ask("status").toStdString();
        }
    }
    // Entries written only when the fault clears would carry that later time.
    QThread::msleep(2100);
    fault.clear(folder());
    change(kAfter);

    if (fault.reportReason[0] != '\0') {
        EXPECT_TRUE(waitUntil(
            [&] {
                return timesInStandardError(
                           QStringLiteral("Report %1 written again").arg(report)) == 1;
            },
            10000))
            << station_->standardError().toStdString();
        const QStringList told = station_->standardError()
                                     .split(QLatin1Char('\n'))
                                     .filter(QStringLiteral("quorvanta: ") + cannotBeWritten);
        EXPECT_EQ(told.size(), 1)
            << "standard error hears of the first waiting entry and then of every thousandth: "
            << told.join(QLatin1Char('\n')).toStdString();
    } else if (fault.startedAnew) {
        EXPECT_EQ(
            timesInStandardError(QStringLiteral("Report %1 was missing: started anew").arg(report)),
            1);
    } else {
        // The icon frames: each told once, however often its turn came while it was away.
        for (int frame = 0; frame <= 10; ++frame) {
            const QString name =
                frame == 0 ? QStringLiteral("QV.ico") : QStringLiteral("QV%1.ico").arg(frame);
            EXPECT_EQ(timesInStandardError(
                          QStringLiteral("Icon frame c:\\Quorvanta\\Pic\\%1 (%2) cannot be "
                                         "read: File not found; the window keeps its icon")
                              .arg(name, drive_.filePath(QStringLiteral("Quorvanta/Pic/")) + name)),
                      1)
                << name.toStdString();
        }
    }

    const QByteArray bytes = reportBytes();
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    const qsizetype header = 4;
    ASSERT_GT(lines.size(), header);
    ASSERT_EQ(lines[2], QStringLiteral("Date | Time | Events"));
    QStringList texts;
    QList<QTime> times;
    for (const QString& line : lines.mid(header)) {
        const QStringList fields = line.split(QStringLiteral(" | "));
        ASSERT_EQ(fields.size(), 3) << "a torn line: " << line.toStdString();
        texts << fields[2];
        times << QTime::fromString(fields[1], QStringLiteral("HH:mm:ss"));
    }
    QStringList all;
    if (!fault.startedAnew) {
        all << QStringLiteral("  Start");
        for (int channel = 0; channel < 15; ++channel) {
            all << QString();  // the full poll's entries, counted only
        }
    }
    all << expected;
    ASSERT_EQ(texts.size(), all.size()) << texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(texts.mid(all.size() - expected.size()), expected);
    if (!fault.startedAnew) {
        EXPECT_EQ(texts.first(), QStringLiteral("  Start"));
    }
    for (qsizetype i = 0; i < dated.size(); ++i) {
        const QTime time = times[texts.size() - dated.size() + i];
        SCOPED_TRACE(dated[i].text.toStdString());
        ASSERT_TRUE(time.isValid());
        EXPECT_GE(time, dated[i].from.addSecs(-1));
        EXPECT_LE(time, dated[i].to.addSecs(1));
    }
    EXPECT_TRUE(station_->isRunning());
}

void removeFile(const QString& path) {
    ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
}

const MachineFault kFaults[] = {
    {"DiskFull", true,
     [](const QString& folder) {
         QFile filler(folder + QStringLiteral("/filler"));
         ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
         const QByteArray block(4096, 'f');
         while (filler.write(block) == block.size() && filler.flush()) {
         }
     },
     [](const QString& folder) { removeFile(folder + QStringLiteral("/filler")); }, "Disk full"},
    {"ReportReadOnly", false,
     [](const QString& folder) {
         ASSERT_TRUE(QFile::setPermissions(folder + QLatin1Char('/') + kReportName,
                                           QFileDevice::ReadOwner | QFileDevice::ReadOther));
     },
     [](const QString& folder) {
         ASSERT_TRUE(QFile::setPermissions(folder + QLatin1Char('/') + kReportName,
                                           QFileDevice::ReadOwner | QFileDevice::WriteOwner));
     },
     "Permission denied"},
    {"ReportDeleted", false,
     [](const QString& folder) { removeFile(folder + QLatin1Char('/') + kReportName); },
     [](const QString&) {}, "", true},
    {"ReportReplacedByAFifo", false,
     [](const QString& folder) {
         const QString report = folder + QLatin1Char('/') + kReportName;
         ASSERT_TRUE(QFile::rename(report, report + QStringLiteral(".kept")));
         ASSERT_EQ(::mkfifo(QFile::encodeName(report).constData(), 0600), 0);
         ASSERT_EQ(::chown(QFile::encodeName(report).constData(), kOrdinaryUser, kOrdinaryUser), 0);
     },
     [](const QString& folder) {
         const QString report = folder + QLatin1Char('/') + kReportName;
         removeFile(report);
         ASSERT_TRUE(QFile::rename(report + QStringLiteral(".kept"), report));
     },
     "Not a regular file (a FIFO)"},
    {"IconFolderRemoved", false,
     [](const QString& folder) {
         ASSERT_TRUE(
             QDir().rename(folder + QStringLiteral("/Pic"), folder + QStringLiteral("/Pic.away")));
     },
     [](const QString& folder) {
         ASSERT_TRUE(
             QDir().rename(folder + QStringLiteral("/Pic.away"), folder + QStringLiteral("/Pic")));
     },
     ""},
};

INSTANTIATE_TEST_SUITE_P(Faults, MachineFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The demo station folder and its simulated bus, for the station run as root.
class StationFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(copyDemoStation(drive_.path()));
        simulator_ = startDemoBus();
        line_ = simulator_->takeLine(QStringLiteral("line "));
        ASSERT_FALSE(line_.isEmpty()) << "the simulator gave no line";
    }

    QByteArray reportBytes() const {
        QFile file(drive_.filePath(QStringLiteral("Quorvanta/")) + kReportName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool outputsBecome(std::uint16_t word) {
        return waitUntil([&] {
            simulator_->write("outputs?");
            return simulator_->takeLine(QStringLiteral("outputs ")) == hexWord(word);
        });
    }

    QTemporaryDir drive_;
    QString line_;
    std::unique_ptr<TestProcess> simulator_;
};

// The autostart entry and the desktop action both started: the second copy must not poll, nor
// write every event into the report a second time.
TEST_F(StationFolderTest, ASecondStationOnTheFolderIsRefusedAndWritesNothing) {
    StationProgram first(drive_.path(), line_);
    ASSERT_TRUE(first.listens());
    ASSERT_EQ(first.ask("start"), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return reportBytes().contains(" |   Start\r\n"); }));
    const QByteArray report = reportBytes();

    StationProgram::Options options;
    options.controlName = drive_.filePath(QStringLiteral("second-control"));
    options.errors = TestProcess::ErrorChannel::Kept;
    StationProgram second(drive_.path(), line_, options);
    ASSERT_TRUE(second.listens());
    second.send("start");
    QString shown;
    EXPECT_TRUE(waitUntil([&] { return !(shown = second.askAside("dialog")).isEmpty(); }));
    const QString refusal = QStringLiteral("Another station is running on %1 (process %2)")
                                .arg(drive_.filePath(QStringLiteral("Quorvanta")))
                                .arg(first.processId());
    EXPECT_EQ(shown, refusal);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.standardError().contains(QStringLiteral("quorvanta: ") + refusal + '\n'))
        << second.standardError().toStdString();
    EXPECT_EQ(reportBytes(), report);
    EXPECT_TRUE(first.isRunning());
}

// Any local user can leave a lock file in /run/lock; one for the station's line, owned by
// somebody else and naming a process long gone, does not keep the station off its line.
TEST_F(StationFolderTest, AForeignStaleLockFileForTheLineDoesNotStopTheStation) {
    const ForeignLockFile lockFile(line_);
    if (!lockFile.made()) {
        GTEST_SKIP() << "cannot write " << lockFile.path().toStdString();
    }

    StationProgram station(drive_.path(), line_);
    ASSERT_TRUE(station.listens());
    ASSERT_EQ(station.ask("start"), QStringLiteral("ok"));
    simulator_->write("inputs " + hexWord(kBefore).toLatin1());
    EXPECT_TRUE(outputsBecome(kBefore & kAutomatic)) << "the station polls its line";
    EXPECT_TRUE(QFile::exists(lockFile.path())) << "somebody else's file is left alone";
}

}  // namespace
