// The program's options, as a user types them.

#include <gtest/gtest.h>

#include <QProcess>

namespace {

TEST(CommandLineTest, OptionsAndTheirExitCodes) {
    const struct {
        QStringList arguments;
        int exitCode;
        QStringList inStdout;
        QStringList inStderr;
    } cases[] = {
        {{QStringLiteral("--help")},
         0,
         {QStringLiteral("--demo [DIR]"), QStringLiteral("--check-workbook PATH [--json]"),
          QStringLiteral("QUORVANTA_DRIVE_C"), QStringLiteral("QUORVANTA_COMn"),
          QStringLiteral("QUORVANTA_DCON_TIMEOUT_MS"), QStringLiteral("QUORVANTA_EDITOR")},
         {}},
        {{QStringLiteral("--version")}, 0, {QStringLiteral("quorvanta " QUORVANTA_VERSION)}, {}},
        {{QStringLiteral("--bogus")},
         2,
         {},
         {QStringLiteral("unknown option \"--bogus\""), QStringLiteral("Usage: quorvanta")}},
        {{QStringLiteral("I-O.xls")}, 2, {}, {QStringLiteral("unexpected argument \"I-O.xls\"")}},
        {{QStringLiteral("--demo"), QStringLiteral("a"), QStringLiteral("b")},
         2,
         {},
         {QStringLiteral("--demo takes at most one folder")}},
        {{QStringLiteral("--demo"), QStringLiteral("--help")},
         2,
         {},
         {QStringLiteral("unknown option \"--help\"")}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(qPrintable(test.arguments.join(QLatin1Char(' '))));
        QProcess program;
        program.start(QStringLiteral(QUORVANTA_PROGRAM), test.arguments);
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_EQ(program.exitCode(), test.exitCode) << qPrintable(err);
        for (const QString& text : test.inStdout) {
            EXPECT_TRUE(out.contains(text)) << qPrintable(text);
        }
        for (const QString& text : test.inStderr) {
            EXPECT_TRUE(err.contains(text)) << qPrintable(text);
        }
        if (test.exitCode == 2) {
            EXPECT_TRUE(out.isEmpty()) << qPrintable(out);
        }
    }
}

}  // namespace
