// `quorvanta --check-workbook` and `--check` fail where Start fails on the workbook, with the same
// message, and touch nothing Start would write.
#include "station_fixture.h"
#include "temp_drive.h"
#include "test_process.h"

#include "config/file_workbook_cursor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>

namespace {

// Puts the same workbook path through two routes and compares the results: the built program run
// as a child process with its check options, and Start clicked on a station inside the test.
// checkOutcome() and startOutcome() each reduce their route to one string, a message or "ok".
// Start's string then goes through terminalText(), because the child's has already been written
// for a terminal. expectedOutcome() adds what a fixture's name promises, since agreement alone
// would also pass if both routes were wrong in the same way.
const QString kWorkbook = QStringLiteral("c:\\Quorvanta\\I-O.xls");
const QString kNotFound = QStringLiteral("The file is not found!");

// What Start made of the workbook: the path box's answer, the error shown, or "ok".
QString startOutcome(const QString& workbook) {
    TestStation station(std::make_unique<FileWorkbookCursor>());
    station.form->Text1->setText(workbook);
    station.form->Command2->click();
    // A button still enabled means Start turned the path down and put the message in the box in
    // place of the path. Once it is disabled, a failure is looked for in the error display, and
    // only the first one counts.
    if (station.form->Command2->isEnabled()) {  // the path box tells what is wrong
        return station.form->Text1->text();
    }
    return station.errors.shown.isEmpty() ? QStringLiteral("ok") : station.errors.shown[0].second;
}

// Holds two runs: the first three fields come from --check-workbook, the last from --check --json.
struct CheckRun {
    QString outcome;  // as startOutcome() gives it
    QString out;
    QString err;
    QStringList stationCheck;  // the messages of --check's findings
};

CheckRun checkOutcome(const TempDrive& drive, const QString& workbook) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child process learns from this variable which folder plays drive C; without it, it would
    // not look in the row's temporary drive.
    environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive.root());
    const ProgramRun run = runProgram(builtProgram("src/quorvanta"),
                                      {QStringLiteral("--check-workbook"), workbook}, environment);
    const QString err = run.err.trimmed();
    QStringList stationCheck;
    // Output that is not JSON ends as an empty array here, not as a crash; a row that expects a
    // finding then fails because its message is not in the list.
    const QJsonArray findings =
        QJsonDocument::fromJson(
            runProgram(builtProgram("src/quorvanta"),
                       {QStringLiteral("--check"), QStringLiteral("--json"), workbook}, environment)
                .out.toUtf8())
            .object()
            .value(QStringLiteral("findings"))
            .toArray();
    for (const QJsonValue& finding : findings) {
        stationCheck << finding.toObject().value(QStringLiteral("message")).toString();
    }
    if (run.exitCode == 0) {
        return {QStringLiteral("ok"), run.out, err, stationCheck};
    }
    // For a missing file the program writes "c:\Quorvanta\I-O.xls: The file is not found!", while
    // Start shows the sentence alone. Only this exact form loses its path; other messages are
    // compared whole, and err keeps the full text for the comparison with --check.
    const QString notFound = workbook + QStringLiteral(": ") + kNotFound;
    return {err == notFound ? kNotFound : err, run.out, err, stationCheck};
}

// Control characters and hidden or reordering ones as the check writes them to the terminal.
QString terminalText(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        const bool hidden =
            c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
        shown += !hidden || c == QChar(0x200C) || c == QChar(0x00AD)
                     ? QString(c)
                     : QStringLiteral("\\%1%2")
                           .arg(c.unicode() < 0x100 ? "x" : "u")
                           .arg(c.unicode(), c.unicode() < 0x100 ? 2 : 4, 16, QLatin1Char('0'));
    }
    return shown;
}

// How Start's outcome on a fixture begins, "" where any agreement will do.
QString expectedOutcome(const QString& fixture) {
    const auto named = [&](const char* part) { return fixture.contains(QLatin1String(part)); };
    // The two exceptions apply to the "process-name-" fixtures only: one with "joiner" in its name
    // expects nothing particular, while every "surrogate-" fixture expects the name to be refused.
    const bool badProcessName = (fixture.startsWith(QLatin1String("process-name-")) &&
                                 !named("joiner") && !named("soft-hyphen")) ||
                                fixture.startsWith(QLatin1String("surrogate-"));
    // Has to come before the "mqtt-name-" test, whose shorter prefix matches these names as well
    // and would expect a bad setting.
    if (fixture.startsWith(QLatin1String("mqtt-name-process-"))) {
        // Noncharacters name a report file; the defaults made from the name leave them out.
        return named("control") || named("surrogate") ? QStringLiteral("Name of process: ")
                                                      : QStringLiteral("ok");
    }
    if (fixture.startsWith(QLatin1String("mqtt-name-"))) {
        return QStringLiteral("Bad setting: sheet \"MQTT\", data row 2, setting ");
    }
    return badProcessName ? QStringLiteral("Name of process: ") : QString();
}

TEST(CheckAgreesWithStartTest, OnEveryFixtureAndSpecialPath) {
    struct Row {
        QString name;
        std::function<void(const QString& localWorkbook)> make;
        QString expected;  // how the outcome begins, "" where any agreement will do
    };
    const QString notRegular = QStringLiteral("Not a regular file: ") + kWorkbook;
    // Paths that are no ordinary workbook. Opening a FIFO without a writer can block, and
    // /dev/zero never ends, so both routes have to name the kind of file without trying to read it
    // through.
    std::vector<Row> rows{
        {"missing", [](const QString&) {}, kNotFound},
        {"folder", [](const QString& local) { QDir().mkpath(local); }, notRegular + " (a folder)"},
        {"FIFO", [](const QString& local) { ::mkfifo(QFile::encodeName(local), 0600); },
         notRegular + " (a FIFO)"},
        {"link to a device",
         [](const QString& local) { QFile::link(QStringLiteral("/dev/zero"), local); },
         notRegular + " (a device)"},
        {"symbolic link loop", [](const QString& local) { QFile::link(local, local); },
         "Too many levels of symbolic links: " + kWorkbook},
    };
    // Every workbook fixture, the crafted hostile ones too, whatever its format: the format is
    // read from the content.
    for (const QString& folder : {QStringLiteral(QUORVANTA_FIXTURES_DIR),
                                  QStringLiteral(QUORVANTA_FIXTURES_DIR "/hostile")}) {
        const QDir fixtures(folder);
        for (const QString& name : fixtures.entryList(
                 {QStringLiteral("*.xls"), QStringLiteral("*.xlsx"), QStringLiteral("*.ods")},
                 QDir::Files)) {
            // The path is captured by value because the row runs after this folder's loop, and its
            // QDir, are gone.
            rows.push_back({name,
                            [path = fixtures.filePath(name)](const QString& local) {
                                QFile::copy(path, local);
                            },
                            expectedOutcome(name)});
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // A new drive for each row, so nothing an earlier Start wrote can change the listing or
        // the outcome.
        TempDrive drive;
        drive.makeDir(QStringLiteral("Quorvanta"));
        row.make(drive.local(QStringLiteral("Quorvanta/I-O.xls")));
        const QStringList before = filesUnder(drive.root());

        // The check goes first: Start may write to the drive, and the listing has to show what the
        // check alone did.
        const CheckRun check = checkOutcome(drive, kWorkbook);
        EXPECT_EQ(filesUnder(drive.root()), before) << "the check wrote a file";
        const QString start = startOutcome(kWorkbook);

        EXPECT_EQ(check.outcome, terminalText(start));
        // Uses Start's text before escaping, so the expected beginnings are written as the window
        // shows them.
        EXPECT_TRUE(start.startsWith(row.expected)) << start.toStdString();
        if (start == QLatin1String("ok")) {
            EXPECT_TRUE(check.out.startsWith(QStringLiteral("Name of process: ")));
        } else {
            // Compares the unshortened err, so for a missing file the finding of --check has to
            // carry the path too.
            EXPECT_TRUE(check.stationCheck.contains(check.err))
                << "--check says otherwise: " << check.stationCheck.join('\n').toStdString();
        }
    }
}

}  // namespace
