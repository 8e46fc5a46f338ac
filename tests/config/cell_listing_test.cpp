// `quorvanta --cells` through the real program: every kind of cell in every format, the filters and
// the errors, and the cells of workbooks written by Microsoft Excel against what python3-xlrd reads
// from them (tests/fixtures/excel, made by copy-excel-fixtures).
#include "temp_drive.h"
#include "test_process.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace {

// The first argument becomes the value of `--cells`. An empty list therefore leaves the option
// bare, which the usage test needs.
ProgramRun listCells(const QStringList& arguments) {
    return runProgram(builtProgram("src/quorvanta"),
                      QStringList{QStringLiteral("--cells")} + arguments);
}

QString fixture(const QString& name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + name;
}

// EXPECT is used because ASSERT cannot return from a function that has a result. After a failed
// run the object may be empty, and the caller's own comparisons then fail as well.
QJsonObject listedJson(const QString& path, const QStringList& more = {}) {
    const ProgramRun run = listCells(QStringList{path, QStringLiteral("--json")} + more);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

// The cell at `address` of the sheet `sheet` in a --json listing.
std::optional<QJsonObject> listedCell(const QJsonObject& listing, const QString& sheet,
                                      const QString& address) {
    // The sheet name must match exactly, including case. Values of the wrong type read as empty
    // arrays or texts, so a malformed listing ends in nullopt.
    for (const QJsonValue& sheetValue : listing[QStringLiteral("sheets")].toArray()) {
        if (sheetValue[QStringLiteral("name")].toString() != sheet) {
            continue;
        }
        for (const QJsonValue& cell : sheetValue[QStringLiteral("cells")].toArray()) {
            if (cell[QStringLiteral("cell")].toString() == address) {
                return cell.toObject();
            }
        }
    }
    return std::nullopt;
}

TEST(CellListingTest, EveryKindAndFormulaInEveryFormat) {
    // Rows and columns count from 0, so "P3" is row 2, column 15. Text is compared as written,
    // even for numbers and booleans. A null `kind` means that the cell must be absent, which holds
    // for an empty cell and for a formula that gives an empty text.
    const struct {
        const char* address;
        int row;
        int column;
        const char* kind;  // nullptr: not listed
        bool formula;
        QString text;
    } cells[] = {
        {"A2", 1, 0, "text", false, "Pump station"},
        {"K2", 1, 10, "text", true, "Pump 1"},
        {"O2", 1, 14, "number", true, "9600"},
        {"P2", 1, 15, "number", false, "0.3333333333333333"},
        {"P3", 2, 15, "error", true, "#DIV/0!"},
        {"P4", 3, 15, "boolean", true, "1"},
        {"P5", 4, 15, "boolean", false, "1"},
        {"P6", 5, 15, nullptr, true, ""},  // ="" gives the empty text
        {"L3", 2, 11, "number", false, "2"},
        {"L4", 3, 11, nullptr, false, ""},  // an empty cell
        {"P9", 8, 15, "number", false, "0.1"},
    };
    for (const char* file :
         {"formulas-gnumeric.xls", "formulas-gnumeric.xlsx", "formulas-gnumeric.ods"}) {
        SCOPED_TRACE(file);
        const QJsonObject listing = listedJson(fixture(file));
        // The listing repeats the path just as it was passed in.
        EXPECT_EQ(listing[QStringLiteral("workbook")].toString(), fixture(file));
        for (const auto& expected : cells) {
            SCOPED_TRACE(expected.address);
            const std::optional<QJsonObject> cell =
                listedCell(listing, QStringLiteral("I-O"), expected.address);
            // Checks both ways: a listed cell must exist and an unlisted one must not. It has to
            // be an ASSERT, since the lines below dereference the cell; a failure ends the test
            // for the remaining formats too.
            ASSERT_EQ(cell.has_value(), expected.kind != nullptr);
            if (!cell) {
                continue;
            }
            EXPECT_EQ((*cell)[QStringLiteral("row")].toInt(), expected.row);
            EXPECT_EQ((*cell)[QStringLiteral("column")].toInt(), expected.column);
            EXPECT_EQ((*cell)[QStringLiteral("kind")].toString(), QLatin1String(expected.kind));
            EXPECT_EQ((*cell)[QStringLiteral("formula")].toBool(), expected.formula);
            EXPECT_EQ((*cell)[QStringLiteral("text")].toString(), expected.text);
        }
    }
}

TEST(CellListingTest, SheetsInWorkbookOrderOrTheOneNamed) {
    QStringList names;
    for (const QJsonValue& sheet :
         listedJson(fixture("layout-libreoffice.ods"))[QStringLiteral("sheets")].toArray()) {
        names << sheet[QStringLiteral("name")].toString();
    }
    // Sorting by name would put "Notes" last, so this order can come only from the workbook.
    EXPECT_EQ(names, (QStringList{"Notes", "I-O old", "I-O"}));

    // The name is given in capitals to show that case is ignored for Cyrillic as well. The listing
    // must still show the workbook's own spelling.
    const QJsonObject cyrillic = listedJson(
        fixture("cyrillic-xlwt.xls"), {QStringLiteral("--sheet"), QStringLiteral("ПРИМЕЧАНИЯ")});
    const QJsonArray sheets = cyrillic[QStringLiteral("sheets")].toArray();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0][QStringLiteral("name")].toString(), QStringLiteral("Примечания"));
    // A missing cell turns into an empty object and then an empty text, so the comparison fails
    // instead of reading an empty optional.
    EXPECT_EQ(listedCell(cyrillic, QStringLiteral("Примечания"), QStringLiteral("A2"))
                  .value_or(QJsonObject())[QStringLiteral("text")]
                  .toString(),
              QStringLiteral("Примечание 1: клемма X1, кабель W7, шкаф управления"));
}

// One line per cell: address, kind (formulas marked), text; control characters escaped and a
// long text shortened in its middle.
TEST(CellListingTest, ReadableLines) {
    TempDrive drive;
    const QString path = drive.local(QStringLiteral("I-O.ods"));
    // 6 + 100 + 4 = 110 characters, with a distinct beginning and end to show which parts survive
    // the shortening.
    const QString longText =
        QStringLiteral("begin ") + QString(100, QLatin1Char('x')) + QStringLiteral(" end");
    // Writes a minimal .ods by hand, so the exact text of each cell is known. The second cell has
    // a tab and two paragraphs, the third a formula with its stored result.
    ASSERT_TRUE(writeStoredZip(
        path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml",
                "<office:document-content "
                "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
                "<office:spreadsheet><table:table table:name=\"I-O\"><table:table-row>"
                "<table:table-cell office:value-type=\"string\"><text:p>" +
                    longText.toUtf8() +
                    "</text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
                    "<text:p>a<text:tab/>b</text:p><text:p>c</text:p>"
                    "</table:table-cell><table:table-cell table:formula=\"of:=1+1\" "
                    "office:value-type=\"float\" office:value=\"2\"/></table:table-row>"
                    "</table:table></office:spreadsheet></office:body>"
                    "</office:document-content>"}}));
    const ProgramRun run = listCells({path});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The long text keeps its first 39 and last 40 characters around an ellipsis, 80 in all. The
    // tab shows as \x09 and the break between the paragraphs as \x0a, so each cell stays on one
    // line. The address takes 8 places and the kind 16, and "number formula" with two spaces just
    // fills the latter.
    EXPECT_EQ(run.out, QStringLiteral("Sheet \"I-O\"\n"
                                      "A1      text            %1\n"
                                      "B1      text            a\\x09b\\x0ac\n"
                                      "C1      number formula  2\n")
                           .arg(longText.left(39) + QChar(0x2026) + longText.right(40)));

    // The caption holds an escape character, which must be printed as \x1b so that a terminal does
    // not act on what follows it.
    const ProgramRun escaped = listCells({fixture("escape-caption-xlwt.xls")});
    EXPECT_TRUE(escaped.out.contains(QStringLiteral("\nK2      text            Pump \\x1b[31m1\n")))
        << escaped.out.toStdString();
}

TEST(CellListingTest, ErrorsAreStartsAndUsageIsExitTwo) {
    const QString missing = fixture("no-such-file.xls");
    struct Case {
        QStringList arguments;
        int exitCode;
        QString err;  // its first line
    };
    // Exit code 1 means the command was understood but the workbook or sheet could not be read; 2
    // means the command line itself was wrong.
    std::vector<Case> cases{
        {{missing}, 1, missing + ": The file is not found!"},
        {{fixture("station-xlwt.xls"), "--sheet", "Nope"},
         1,
         "Sheet not found: sheet \"Nope\" in " + fixture("station-xlwt.xls")},
        {{}, 2, "quorvanta: Missing value after '--cells'."},
        {{fixture("station-xlwt.xls"), "extra"}, 2, "quorvanta: unexpected argument \"extra\""},
    };
    // The Excel 5/95 files written by Excel.
    for (const char* name : {"Test95.xls", "Test95J.xls", "AuthorK95.xls", "Test1904_95.xls"}) {
        const QString older = fixture(QStringLiteral("excel/") + QLatin1String(name));
        // The path appears once in the message, between the kind of error and the reason, so it is
        // joined in here for each file.
        cases.push_back({{older},
                         1,
                         "Not a workbook: " + older +
                             ": it is an older workbook (BIFF5, a \"Book\" stream) (the station "
                             "reads Excel 97 .xls, .xlsx and .ods files)"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = listCells(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Compares the first line alone, so further lines of help on stderr are allowed.
        EXPECT_EQ(run.err.section(QLatin1Char('\n'), 0, 0), c.err);
        // Nothing may reach stdout on an error, so a script reading the listing never takes a
        // message for cells.
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Each Excel 97 workbook written by Excel agrees with python3-xlrd on every sheet name and every
// cell: address, row, column, kind and text. xlrd's reading is committed beside the workbook; it
// knows no formula flag, so that is not compared.
TEST(CellListingTest, ExcelWorkbooksAgreeWithAnIndependentReader) {
    for (const char* name :
         {"Test97", "Test97J", "Rich", "FmtTest", "Test1904", "AuthorK", "oem", "namesdemo"}) {
        SCOPED_TRACE(name);
        // Both files share this base: "Rich" stands for Rich.xls and for Rich.xlrd.json beside it.
        const QString base = fixture(QStringLiteral("excel/") + QLatin1String(name));
        QFile expectedFile(base + QStringLiteral(".xlrd.json"));
        ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
        const QJsonArray expected = QJsonDocument::fromJson(expectedFile.readAll())
                                        .object()[QStringLiteral("sheets")]
                                        .toArray();
        const QJsonArray listed =
            listedJson(base + QStringLiteral(".xls"))[QStringLiteral("sheets")].toArray();
        // Must hold before the loop, which uses one index for both arrays.
        ASSERT_EQ(listed.size(), expected.size());
        for (qsizetype s = 0; s < expected.size(); ++s) {
            EXPECT_EQ(listed[s][QStringLiteral("name")].toString(),
                      expected[s][QStringLiteral("name")].toString());
            QJsonArray cells;
            // Takes each value as a copy, so removing the flag leaves `listed` as it was. Every
            // other key stays, and a key added to the listing would have to be in the committed
            // files or be removed here too.
            for (QJsonValue cell : listed[s][QStringLiteral("cells")].toArray()) {
                QJsonObject object = cell.toObject();
                object.remove(QStringLiteral("formula"));
                cells.append(object);
            }
            // Compares whole arrays, so the order of the cells counts, and a missing or extra cell
            // fails along with a wrong value.
            EXPECT_EQ(cells, expected[s][QStringLiteral("cells")].toArray());
        }
    }
}

}  // namespace
