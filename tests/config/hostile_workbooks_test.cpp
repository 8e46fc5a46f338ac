// The crafted hostile workbooks (tests/fixtures/hostile, made by make-crafted) through the real
// program: Start (--start), --check, --check-workbook, --cells and --cells --json each accept or
// refuse a file with the same message, print at most 10 MB and stay under 100 MB of memory.
// Their time is measured by bench/workbook_hostile_table, not here.
#include "child_process.h"
#include "temp_drive.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QString fixture(const QString& name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/hostile/") + name;
}

constexpr qsizetype kMostOutputBytes = 10 * 1024 * 1024;
constexpr long kMostResidentKilobytes = 100 * 1024;

// The largest resident size of any program this test has run and waited for.
long largestChildKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// What Start says on standard error, unattended, about the workbook at `path`: the message of the
// error that ends it, or "ok" when the station runs.
QString startOutcome(const QString& path) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ChildProcess station;
    station.setProcessEnvironment(environment);
    station.start(builtProgram("src/quorvanta"), {QStringLiteral("--start"), path});
    QString outcome;
    QByteArray err;
    const QByteArray prefix = "quorvanta: ";
    // A running station reports its report file; an ending one its error (then its message box
    // waits, so the program is ended here).
    waitUntil(
        [&] {
            station.waitForReadyRead(20);
            err += station.readAllStandardError();
            // The report comes first, so that the status lines of a running station (its lines
            // failing to open) are never taken for an error that ends it.
            if (QDir(drive.local(QStringLiteral("Quorvanta"))).entryList({"*.txt"}).size() > 0) {
                outcome = QStringLiteral("ok");
                return true;
            }
            for (const QByteArray& line : err.split('\n')) {
                // The status line's texts go to standard error too: a module that is not there
                // is no finding about the workbook.
                if (line.startsWith(prefix) && !line.contains("cannot be locked") &&
                    !line.startsWith(prefix + "COM")) {
                    outcome = QString::fromLocal8Bit(line.mid(prefix.size()));
                    return true;
                }
            }
            return station.state() == QProcess::NotRunning;
        },
        kPatienceMs);
    station.kill();
    station.waitForFinished();
    return outcome;
}

TEST(HostileWorkbooksTest, EveryCommandJudgesAlikeWithinBounds) {
    const QString tooLarge = QStringLiteral("Not a workbook: %1: too large: ");
    const QString ooxml = QStringLiteral("Not a workbook: %1: Office Open XML workbook: ");
    const struct {
        const char* file;
        QString message;  // %1 the path; "ok" for a workbook that reads
        // --cells of every sheet meets what Start, reading I-O alone, does not.
        QString everySheet = {};
    } cases[] = {
        {"bomb.ods", tooLarge + "content.xml inflated (more than 524288 bytes)"},
        {"lying-bomb.ods",
         "Not a workbook: %1: OpenDocument spreadsheet: damaged: content.xml is longer than its "
         "directory says"},
        {"deep.xlsx",
         ooxml +
             "xl/worksheets/sheet1.xml: line 1: too large: elements nest deeper than 64 levels"},
        {"entity.xlsx", ooxml + "xl/worksheets/sheet1.xml: line 1: a document type declaration "
                                "(DTD), which no workbook part holds"},
        {"many-sheet-entries.xlsx", "ok"},
        {"many-sheet-entries-junk.xlsx",
         tooLarge + "xl/worksheets/sheet1.xml inflated (more than 524288 bytes)"},
        {"many-sheet-names.xlsx", tooLarge + "sheets listed (more than 1024)"},
        {"lying-directory-shorter.xlsx",
         ooxml + "damaged: xl/worksheets/sheet1.xml is shorter than its directory says"},
        {"lying-directory-longer.xlsx",
         ooxml + "damaged: xl/worksheets/sheet1.xml is longer than its directory says"},
        {"lzma-method.xlsx", ooxml + "xl/worksheets/sheet1.xml uses compression method 14, which "
                                     "spreadsheet programs do not write"},
        {"bad-checksum.xlsx", ooxml + "damaged: xl/worksheets/sheet1.xml fails its checksum"},
        {"surrogate-name.xlsx",
         "Name of process: Plant \\ud800 A cannot name the report file: it holds a lone surrogate "
         "\\ud800, which no file name can hold"},
        {"repeated-text.ods", tooLarge + "characters of text (more than 524288)"},
        {"repeated-cells.ods", tooLarge + "cells (more than 50000)"},
        {"many-blanks.xls", tooLarge + "cells (more than 50000)"},
        {"empty-strings.xls", tooLarge + "characters of text (more than 524288)"},
        {"sheets-on-one-stream.xls", "ok", tooLarge + "bytes decoded (more than 8388608)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = fixture(QString::fromLatin1(c.file));
        const QString expected = c.message.arg(path);
        const QString listing = c.everySheet.isEmpty() ? expected : c.everySheet.arg(path);

        EXPECT_EQ(startOutcome(path), expected);

        const ProgramRun check =
            runProgram(builtProgram("src/quorvanta"),
                       {QStringLiteral("--check"), path, QStringLiteral("--json")});
        // Its finding about the workbook itself; pictures, sounds and ports are not there.
        QString checkOutcome = QStringLiteral("ok");
        for (const QJsonValue finding : QJsonDocument::fromJson(check.out.toUtf8())
                                            .object()[QStringLiteral("findings")]
                                            .toArray()) {
            const QString what = finding[QStringLiteral("what")].toString();
            if (what == QLatin1String("workbook") || what == QLatin1String("process name")) {
                checkOutcome = finding[QStringLiteral("message")].toString();
            }
        }
        EXPECT_EQ(checkOutcome, expected) << check.out.toStdString();

        const struct {
            QStringList arguments;
            QString outcome;
        } commands[] = {
            {{QStringLiteral("--check-workbook"), path}, expected},
            {{QStringLiteral("--cells"), path}, listing},
            {{QStringLiteral("--cells"), path, QStringLiteral("--json")}, listing},
        };
        for (const auto& command : commands) {
            SCOPED_TRACE(command.arguments.join(QLatin1Char(' ')).toStdString());
            const ProgramRun run = runProgram(builtProgram("src/quorvanta"), command.arguments);
            EXPECT_EQ(run.exitCode, command.outcome == QLatin1String("ok") ? 0 : 1);
            EXPECT_EQ(run.exitCode == 0 ? QStringLiteral("ok") : run.err.trimmed(),
                      command.outcome);
            EXPECT_LE(run.out.toUtf8().size(), kMostOutputBytes);
        }
        // Above zero: the programs run were waited for and measured.
        EXPECT_GT(largestChildKilobytes(), 0);
        EXPECT_LE(largestChildKilobytes(), kMostResidentKilobytes);
    }
}

// A workbook its reader may not open: every command says so in the same words. Root opens
// anything, so the commands run as nobody (setpriv, util-linux).
TEST(HostileWorkbooksTest, PermissionDeniedIsSaidAlike) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the commands as nobody";
    }
    TempDrive drive;
    QFile::setPermissions(drive.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ExeOther);
    const QString path = drive.local(QStringLiteral("I-O.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/station-xlwt.xls"), path));
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    for (const QStringList& command :
         {QStringList{QStringLiteral("--check-workbook"), path},
          QStringList{QStringLiteral("--cells"), path},
          QStringList{QStringLiteral("--cells"), path, QStringLiteral("--json")}}) {
        SCOPED_TRACE(command.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = runProgram(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), builtProgram("src/quorvanta")} +
                command);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.trimmed(), QStringLiteral("Permission denied: ") + path);
    }
}

}  // namespace
