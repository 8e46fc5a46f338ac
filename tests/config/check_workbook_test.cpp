/*
 * Runs the built program with --check-workbook on fixture workbooks and judges it from outside, by
 * exit code, standard output and standard error. The tests all go through checkWorkbook, which
 * puts the option before their own arguments. Good workbooks are read in both output forms, the
 * text table and --json. Refusals give exit code 1 when the workbook's content is at fault and 2
 * when the command line is, and both leave standard output empty.
 */
#include "expected_station.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// An empty list runs the program with the option alone, which is how ErrorsAndUsage reaches the
// missing-value message.
ProgramRun checkWorkbook(const QStringList& arguments) {
    return runProgram(builtProgram("src/quorvanta"),
                      QStringList{QStringLiteral("--check-workbook")} + arguments);
}

QString fixture(const char* name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + QString::fromLatin1(name);
}

TEST(CheckWorkbookTest, PrintsOneRowPerChannelThenTheModules) {
    const ProgramRun run = checkWorkbook({fixture("station-xlwt.xls")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    // Ends the test on short output, because the fixed indexes below go up to lines[22].
    ASSERT_GE(lines.size(), 23);
    EXPECT_EQ(lines[0], QStringLiteral("Name of process: Pump station"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Channel  Win text  Text win 0")));
    const QStringList channel12 =
        lines[3 + 12].split(QRegularExpression(QStringLiteral("\\s{2,}")));
    EXPECT_EQ(channel12,
              (QStringList{"12", "1", "Alarm horn off", "Alarm horn on", "1",
                           "c:\\Quorvanta\\Pic\\alarmhorn_0.bmp",
                           "c:\\Quorvanta\\Pic\\alarmhorn_1.bmp", "c:\\Quorvanta\\Sound\\off.wav",
                           "c:\\Quorvanta\\Sound\\alarm.wav", "0", "Alarm horn"}));
    // simplified() reduces each run of blanks to one, so the module rows are checked for content
    // and not for column widths.
    EXPECT_EQ(lines[20].simplified(), QStringLiteral("Module Com port Address Checksum Baudrate"));
    EXPECT_EQ(lines[21].simplified(), QStringLiteral("input 1 1 on 9600"));
    EXPECT_EQ(lines[22].simplified(), QStringLiteral("output 2 2 off 9600"));
}

// A cell cannot steer the terminal: control characters come out written as escapes.
TEST(CheckWorkbookTest, TableEscapesControlCharacters) {
    const ProgramRun run = checkWorkbook({fixture("escape-caption-xlwt.xls")});
    EXPECT_EQ(run.exitCode, 0);
    // The raw escape character may not appear anywhere; the next check wants it in the channel 0
    // row as the four characters \x1b. value(3) gives an empty string on short output, so that
    // check fails instead of reading out of range.
    EXPECT_FALSE(run.out.contains(QChar(0x1B)));
    EXPECT_TRUE(
        run.out.split(QLatin1Char('\n')).value(3).endsWith(QStringLiteral("Pump \\x1b[31m1")))
        << run.out.toStdString();
}

TEST(CheckWorkbookTest, JsonHoldsTheStationMembersInOrder) {
    const ProgramRun run = checkWorkbook({fixture("cyrillic-xlwt.xls"), QStringLiteral("--json")});
    EXPECT_EQ(run.exitCode, 0);
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();

    EXPECT_EQ(json["ProcessName"].toString(), QStringLiteral("Насосная станция №2"));
    EXPECT_EQ(json["BaudrateIn"].toInt(), 9600);
    // Compared as QJsonValue, because toBool() would turn a missing ChecksumOut into false and let
    // it pass.
    EXPECT_EQ(json["ChecksumIn"], QJsonValue(true));
    EXPECT_EQ(json["ChecksumOut"], QJsonValue(false));
    EXPECT_EQ(json["AddressOut"].toInt(), 2);
    EXPECT_EQ(json["TextWin1"].toArray()[0].toString(), QStringLiteral("Насос 1 включён"));
    const StationState expected = expectedGoodStation();
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(json["WinText"].toArray()[i].toInt(), expected.WinText[i]);
        EXPECT_EQ(json["AutomaticControl"].toArray()[i].toInt(), expected.AutomaticControl[i]);
    }
    // A procedure's channel is its argument, not station state.
    EXPECT_FALSE(json.contains(QStringLiteral("ScanIndex")));
    EXPECT_FALSE(json.contains(QStringLiteral("LastManualChannel")));
    // Every member, in the station's order, each per-channel one with sixteen values.
    qsizetype previous = run.out.indexOf(QStringLiteral("\"ProcessName\":"));
    // Positions are taken from the raw text, since QJsonObject sorts its keys and loses the
    // written order.
    EXPECT_GE(previous, 0);
    forEachStationMember([&](const char* name, auto member) {
        SCOPED_TRACE(name);
        const qsizetype at = run.out.indexOf(QStringLiteral("\"%1\":").arg(QLatin1String(name)));
        // A missing member gives -1 and an early one a smaller position, so this one comparison
        // catches both. The walk may not visit ProcessName itself, whose position would equal the
        // starting value.
        EXPECT_GT(at, previous);
        previous = at;
        if constexpr (IsPerChannel<std::decay_t<decltype(expected.*member)>>::value) {
            EXPECT_EQ(json[QLatin1String(name)].toArray().size(), kChannelCount);
        }
    });
}

TEST(CheckWorkbookTest, ErrorsAndUsage) {
    // The path must come right after the option: --json in its place is a usage error, not a file
    // name.
    const struct {
        QStringList arguments;
        int exitCode;
        QString err;
    } cases[] = {
        {{fixture("baudrate-38400-xlwt.xls")},
         1,
         "Overflow: column \"Baudrate\", data row 0: 38400\n"},
        {{fixture("empty-automatic-xlwt.xls"), "--json"},
         1,
         "Type mismatch: column \"Automatic control\", data row 3: empty cell\n"},
        {{}, 2, "quorvanta: Missing value after '--check-workbook'.\nTry 'quorvanta --help'.\n"},
        {{"--json"},
         2,
         "quorvanta: --check-workbook needs PATH before \"--json\"\nTry 'quorvanta --help'.\n"},
        {{fixture("station-xlwt.xls"), "--yaml"},
         2,
         "quorvanta: unknown option \"--yaml\"\nTry 'quorvanta --help'.\n"},
        {{fixture("station-xlwt.xls"), "--json", "extra"},
         2,
         "quorvanta: unexpected argument \"extra\"\nTry 'quorvanta --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramRun run = checkWorkbook(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The whole text is compared, final newline included, so an extra line on standard error
        // fails the case.
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

}  // namespace
