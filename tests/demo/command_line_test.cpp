// The program's options, as a user types them.

#include "test_process.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcessEnvironment>

#include <vector>

namespace {

// None of these commands opens a window, so none may need a display.
QProcessEnvironment windowlessEnvironment() {
    // The rest of the system environment stays, so the programs still find what they need through
    // variables such as PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes as well as the two display variables: an inherited "offscreen" would
    // let Qt start without a display, and the cases that expect "no display" and exit code 1 could
    // not come about.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

// The strings are fragments to be found somewhere in the output, not the whole of it. An empty
// list checks nothing about that stream, so a case with both lists empty tests the exit code
// alone, except that exit code 2 brings checks of its own in expectOutcomes().
struct CommandLineCase {
    QStringList arguments;
    int exitCode;
    QStringList inStdout;
    QStringList inStderr;
};

// Runs the program once for each case and waits for its result. The checks are all EXPECT, so a
// failing case does not keep the later ones from running.
void expectOutcomes(const QString& program, const std::vector<CommandLineCase>& cases) {
    for (const auto& test : cases) {
        // All cases share the same few EXPECT lines, so a failure message needs the joined
        // arguments to show which command it came from.
        SCOPED_TRACE(qPrintable(test.arguments.join(QLatin1Char(' '))));
        const ProgramRun run = runProgram(program, test.arguments, windowlessEnvironment());
        EXPECT_EQ(run.exitCode, test.exitCode) << qPrintable(run.err);
        for (const QString& text : test.inStdout) {
            EXPECT_TRUE(run.out.contains(text)) << qPrintable(text);
        }
        for (const QString& text : test.inStderr) {
            EXPECT_TRUE(run.err.contains(text)) << qPrintable(text);
        }
        // Exit code 2 stands for a wrong command line in these tables, and such cases get a
        // stricter check than their fragments: nothing on stdout and exactly two lines on stderr.
        if (test.exitCode == 2) {
            // One line of what is wrong, one of where to read more.
            EXPECT_TRUE(run.out.isEmpty()) << qPrintable(run.out);
            // The hint shows the bare file name, so a program run as /some/dir/quorvanta must end
            // with "Try 'quorvanta --help'.". The newline in front of "Try" makes the hint a line
            // of its own, and a total count of two newlines leaves exactly one line before it.
            const QString name = QFileInfo(program).fileName();
            EXPECT_TRUE(run.err.endsWith(QStringLiteral("\nTry '%1 --help'.\n").arg(name)))
                << qPrintable(run.err);
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 2) << qPrintable(run.err);
        }
    }
}

// The cases with exit code 1 depend on windowlessEnvironment(). The last case passes Qt's own
// -platform option in front of --check-workbook and expects the same result as without it, so that
// option must not count as an unexpected argument.
TEST(CommandLineTest, OptionsAndTheirExitCodes) {
    expectOutcomes(
        QStringLiteral(QUORVANTA_PROGRAM),
        {
            {{QStringLiteral("--help")},
             0,
             {QStringLiteral("--demo [DIR]"), QStringLiteral("--check-workbook PATH [--json]"),
              QStringLiteral("QUORVANTA_DRIVE_C"), QStringLiteral("QUORVANTA_COMn"),
              QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS"), QStringLiteral("QUORVANTA_EDITOR")},
             {}},
            {{QStringLiteral("--version")},
             0,
             {QStringLiteral("quorvanta " QUORVANTA_VERSION)},
             {}},
            {{QStringLiteral("--bogus")}, 2, {}, {QStringLiteral("unknown option \"--bogus\"")}},
            {{QStringLiteral("I-O.xls")},
             2,
             {},
             {QStringLiteral("unexpected argument \"I-O.xls\"")}},
            {{QStringLiteral("--demo"), QStringLiteral("a"), QStringLiteral("b")},
             2,
             {},
             {QStringLiteral("unexpected argument \"b\"")}},
            // --help and --version answer whatever else is on the line, a wrong option too.
            {{QStringLiteral("--demo"), QStringLiteral("--help")},
             0,
             {QStringLiteral("Usage: quorvanta")},
             {}},
            {{QStringLiteral("--bogus"), QStringLiteral("--version")},
             0,
             {QStringLiteral("quorvanta " QUORVANTA_VERSION)},
             {}},
            {{QStringLiteral("--check"), QStringLiteral("-h")}, 0, {QStringLiteral("Usage:")}, {}},
            {{QStringLiteral("--start"), QStringLiteral("--demo")},
             2,
             {},
             {QStringLiteral("--demo cannot be combined with --start")}},
            {{QStringLiteral("--demo"), QStringLiteral("--json")},
             2,
             {},
             {QStringLiteral("--json goes only with --check or --check-workbook")}},
            // A window cannot open here: one line, exit 1, no abort and no core dump.
            {{},
             1,
             {},
             {QStringLiteral("quorvanta: no display: set DISPLAY or WAYLAND_DISPLAY\n")}},
            {{QStringLiteral("--start")}, 1, {}, {QStringLiteral("quorvanta: no display: ")}},
            {{QStringLiteral("--demo")}, 1, {}, {QStringLiteral("quorvanta: no display: ")}},
            {{QStringLiteral("--check-workbook"),
              QStringLiteral(QUORVANTA_FIXTURES_DIR "/station-xlwt.xls")},
             0,
             {QStringLiteral("Name of process: Pump station")},
             {}},
            {{QStringLiteral("-platform"), QStringLiteral("offscreen"),
              QStringLiteral("--check-workbook"),
              QStringLiteral(QUORVANTA_FIXTURES_DIR "/station-xlwt.xls")},
             0,
             {QStringLiteral("Name of process: Pump station")},
             {}},
        });
}

// The simulator words its errors differently from the main program, for example 'bogus' without
// its dashes, but it has to pass the same exit code 2 checks. The last case gives two addresses
// that are valid singly and wrong only together.
TEST(CommandLineTest, SimulatorOptionsAndTheirExitCodes) {
    expectOutcomes(
        QStringLiteral(QUORVANTA_SIMULATOR),
        {
            {{QStringLiteral("--version")},
             0,
             {QStringLiteral("quorvanta-sim " QUORVANTA_VERSION)},
             {}},
            {{QStringLiteral("--help")}, 0, {QStringLiteral("--input-address <N>")}, {}},
            {{QStringLiteral("--bogus")}, 2, {}, {QStringLiteral("Unknown option 'bogus'")}},
            {{QStringLiteral("--bogus"), QStringLiteral("--help")},
             0,
             {QStringLiteral("--input-address <N>")},
             {}},
            {{QStringLiteral("--baud")}, 2, {}, {QStringLiteral("Missing value after '--baud'")}},
            {{QStringLiteral("--baud"), QStringLiteral("fast")},
             2,
             {},
             {QStringLiteral("--baud fast is not")}},
            {{QStringLiteral("--input-address"), QStringLiteral("3"),
              QStringLiteral("--output-address"), QStringLiteral("3")},
             2,
             {},
             {QStringLiteral("cannot share address 3")}},
        });
}

}  // namespace
