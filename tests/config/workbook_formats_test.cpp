// The three workbook formats read alike: every station source gives the same configuration, or
// the same error, from its .xls, .xlsx and .ods files, and the details of the XML formats that the
// writers' files do not show are checked on small hand-made parts.
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include "expected_station.h"
#include "temp_drive.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace {

// QUORVANTA_FIXTURES_DIR has to be a plain string literal, because it is joined to "/" as a
// literal before QStringLiteral makes one QString of the two.
QString fixture(const QString& name) {
    return QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + name;
}

// Every fixture of one station source, whoever wrote it, in every format.
QStringList sourceFiles(const QString& source) {
    // The order is fixed, writer first and extension second, so the same file leads the list on
    // each run and serves as the reference the others are compared with. Combinations that do not
    // exist are skipped, but at least one file must exist, since both callers take front().
    QStringList files;
    for (const char* writer : {"xlwt", "libreoffice", "gnumeric", "openpyxl"}) {
        for (const char* extension : {"xls", "xlsx", "ods"}) {
            const QString name = QStringLiteral("%1-%2.%3")
                                     .arg(source, QLatin1String(writer), QLatin1String(extension));
            if (QFileInfo::exists(fixture(name))) {
                files << name;
            }
        }
    }
    return files;
}

// Each name is the part of a fixture's file name before the writer: "short" and "gnumeric" give
// short-gnumeric.xls. Good and faulty sources stand side by side, because a fault must read alike
// too. A source added here needs an .xls, an .xlsx and an .ods file, or the first test fails.
const QStringList kSources{"station",       "layout",         "cyrillic",        "rounding",
                           "formulas",      "baudrate-38400", "empty-automatic", "short",
                           "missing-sheet", "missing-column"};

// What a successful read leaves for comparison. A failed read gives a QString instead, so the
// variant's index tells the two outcomes apart.
struct Configuration {
    QString processName;
    StationState state;
};

// The configuration start-up reads, or the error message with the file's path as %1.
std::variant<Configuration, QString> readConfiguration(const QString& path) {
    // A new cursor for each file, so no sheet read earlier can answer for this one.
    FileWorkbookCursor cursor;
    cursor.setFile(path);
    cursor.setTable(QStringLiteral("'I-O'$"));
    try {
        // The process name is taken as soon as its column is selected, because
        // readConfigurationColumns() then moves the same cursor over the other columns.
        selectProcessNameColumn(cursor);
        Configuration configuration{cursor.cellText(), {}};
        readConfigurationColumns(cursor, configuration.state);
        return configuration;
    } catch (const StationError& error) {
        // Messages may quote the path, which differs from fixture to fixture. With the path turned
        // into %1, a missing sheet reads as: sheet "I-O" in %1, whichever file it came from, and
        // the texts can be compared directly.
        return error.message().replace(path, QStringLiteral("%1"));
    }
}

// The first file found is the reference, and the others are held against it, not against fixed
// values. Agreement is all this proves; the values themselves are checked in
// workbook_reading_test.cpp.
TEST(WorkbookFormatsTest, EveryStationSourceReadsTheSameInEveryFormat) {
    for (const QString& source : kSources) {
        SCOPED_TRACE(source.toStdString());
        const QStringList files = sourceFiles(source);
        // The dot keeps the formats apart: station-libreoffice.xlsx ends in "xlsx", not in ".xls".
        // EXPECT rather than ASSERT lets the loop report each format that is missing.
        for (const char* extension : {".xls", ".xlsx", ".ods"}) {
            EXPECT_TRUE(std::any_of(
                files.cbegin(), files.cend(),
                [&](const QString& file) { return file.endsWith(QLatin1String(extension)); }))
                << "no " << extension << " file";
        }
        const auto first = readConfiguration(fixture(files.front()));
        for (const QString& file : files.mid(1)) {
            SCOPED_TRACE(file.toStdString());
            const auto other = readConfiguration(fixture(file));
            // The index is checked first and ends the test when it differs, because std::get below
            // throws if one file gave a configuration and the other an error.
            ASSERT_EQ(other.index(), first.index());
            if (const auto* message = std::get_if<QString>(&first)) {
                EXPECT_EQ(std::get<QString>(other), *message);
            } else {
                const auto& expected = std::get<Configuration>(first);
                EXPECT_EQ(std::get<Configuration>(other).processName, expected.processName);
                expectSameConfiguration(std::get<Configuration>(other).state, expected.state);
            }
        }
    }
}

using SheetTexts = std::vector<std::string>;

// Every cell that gives a text, as "sheet!row,column: text" in row-major order.
SheetTexts cellTexts(const biff::Workbook& workbook) {
    // Row and column stay numbers until after the sort, so row 10 comes after row 9; as text it
    // would come right after row 1.
    std::vector<std::tuple<QString, std::uint32_t, std::uint16_t, QString>> cells;
    for (const biff::Worksheet& sheet : workbook.worksheets) {
        for (const biff::Cell& cell : sheet.cells) {
            // A blank cell that is stored in one file and left out of another must not count as a
            // difference.
            if (!cell.text.isEmpty()) {
                cells.emplace_back(sheet.name, cell.row, cell.column, cell.text);
            }
        }
    }
    // Sorting by sheet name first takes the order of the sheets in the workbook out of the
    // comparison. The kind of a cell is not carried along, so a number 1 and a boolean 1 count as
    // equal here.
    std::sort(cells.begin(), cells.end());
    SheetTexts texts;
    for (const auto& [sheet, row, column, text] : cells) {
        // Row and column count from 0, so a text x in cell A1 of sheet I-O becomes "I-O!0,0: x".
        // Plain std::string lets GoogleTest print a difference readably.
        texts.push_back(
            QStringLiteral("%1!%2,%3: %4").arg(sheet).arg(row).arg(column).arg(text).toStdString());
    }
    return texts;
}

// Beyond the columns the station reads: every sheet and every cell, in whatever file format.
// LibreOffice stores the formula results it computes to 15 significant digits (1/3 as
// 0.333333333333333), so its recalculated formula files differ from gnumeric's there.
TEST(WorkbookFormatsTest, EveryCellGivesTheSameTextInEveryFormat) {
    for (const QString& source : kSources) {
        QStringList files = sourceFiles(source);
        // This has to come before front() is taken, or a LibreOffice file could become the
        // reference. The prefix matches no other source, so their lists stay whole.
        files.removeIf(
            [](const QString& file) { return file.startsWith(u"formulas-libreoffice"); });
        const SheetTexts first = cellTexts(readWorkbookFile(fixture(files.front())));
        for (const QString& file : files.mid(1)) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(cellTexts(readWorkbookFile(fixture(file))), first);
        }
    }
}

// --- hand-made parts ----------------------------------------------------------------------

const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The trailing slash is part of the value: relationship types are formed by appending a word to
// it, while the r: namespace is this text without the slash.
const QByteArray kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// An .xlsx with the sheets in `sheets` (name, worksheet XML), each reached through a relationship
// whose part name does not follow the sheet order, and the shared strings `sharedStrings`.
std::vector<std::pair<QByteArray, QByteArray>> xlsxEntries(
    const std::vector<std::pair<QByteArray, QByteArray>>& sheets, const QByteArray& sharedStrings) {
    QByteArray list;
    QByteArray relationships;
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Ids begin at rId7, clear of the rId1 that the shared strings take below.
        const QByteArray id = "rId" + QByteArray::number(static_cast<int>(i + 7));
        // Part numbers run backwards: of two sheets, the first becomes rId7 with sheet2.xml and
        // the second rId8 with sheet1.xml. A reader that paired sheets with parts by number or by
        // position would swap their cells. A single sheet is sheet1.xml, the name the expected
        // errors quote.
        const QByteArray part =
            "worksheets/sheet" + QByteArray::number(static_cast<int>(sheets.size() - i)) + ".xml";
        list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" +
                QByteArray::number(static_cast<int>(i + 1)) + "\" r:id=\"" + id + "\"/>";
        // This target is relative to xl/, while the shared strings' target starts with a slash and
        // counts from the root of the archive, so the reader has to resolve both ways of writing
        // it.
        relationships += "<Relationship Id=\"" + id + "\" Type=\"" + kRelationshipTypes +
                         "worksheet\" Target=\"" + part + "\"/>";
        entries.emplace_back("xl/" + part, "<worksheet xmlns=\"" + kMain + "\"><sheetData>" +
                                               sheets[i].second + "</sheetData></worksheet>");
    }
    // The part is not called sharedStrings.xml, as it usually is, so a reader has to follow the
    // relationship to find it.
    relationships += "<Relationship Id=\"rId1\" Type=\"" + kRelationshipTypes +
                     "sharedStrings\" Target=\"/xl/strings.xml\"/>";
    // chopped(1) drops the final slash, which gives the namespace that the r:id attributes in the
    // sheet list belong to.
    entries.emplace_back("xl/workbook.xml", "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                                                kRelationshipTypes.chopped(1) + "\"><sheets>" +
                                                list + "</sheets></workbook>");
    entries.emplace_back("xl/_rels/workbook.xml.rels",
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\">" +
                             relationships + "</Relationships>");
    entries.emplace_back("xl/strings.xml",
                         "<sst xmlns=\"" + kMain + "\">" + sharedStrings + "</sst>");
    // There is no [Content_Types].xml among the entries, so the good cases also show that the
    // reader does not depend on one.
    return entries;
}

// The order matters: ZipPartsAreTakenOnlyWhole takes the mimetype as entry 0 and content.xml as
// entry 1. The namespaces are declared once on the root element, so the tables can use the office,
// table, text and calcext prefixes without declaring them.
std::vector<std::pair<QByteArray, QByteArray>> odsEntries(const QByteArray& tables) {
    return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
            {"content.xml",
             "<office:document-content "
             "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
             "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
             "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
             "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:"
             "calcext:1.0\"><office:body><office:spreadsheet>" +
                 tables + "</office:spreadsheet></office:body></office:document-content>"}};
}

// Name and rows go in as they stand, so they must already be valid inside XML.
QByteArray odsTable(const QByteArray& name, const QByteArray& rows) {
    return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}

// The parts of a decoded cell that the cases check, with the name of its sheet added. Row and
// column count from 0, so F2 is row 1, column 5.
struct ExpectedCell {
    QString sheet;
    std::uint32_t row;
    std::uint16_t column;
    biff::CellKind kind;
    QString text;
    // The default lets the expected lists mention the flag for formula cells alone.
    bool formula = false;

    // The defaulted comparison takes in every member, so one added later is compared as well.
    bool operator==(const ExpectedCell&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpectedCell. Without it a failed comparison would show raw bytes instead of the cell.
void PrintTo(const ExpectedCell& cell, std::ostream* out) {
    *out << cell.sheet.toStdString() << " (" << cell.row << "," << cell.column << ") kind "
         << static_cast<int>(cell.kind) << " \"" << cell.text.toStdString() << "\""
         << (cell.formula ? " formula" : "");
}

// Unlike cellTexts(), this keeps empty cells, kinds and formula flags, because the hand-made cases
// state exactly which cells a sheet must give and how each is classified.
std::vector<ExpectedCell> decodedCells(const QString& path) {
    std::vector<ExpectedCell> cells;
    for (const biff::Worksheet& sheet : readWorkbookFile(path).worksheets) {
        for (const biff::Cell& cell : sheet.cells) {
            cells.push_back(
                {sheet.name, cell.row, cell.column, cell.kind, cell.text, cell.formula});
        }
    }
    // The order of the file is lost on purpose: I-O comes before Notes even where Notes is the
    // first sheet, and the expected lists are written that way. Two cells decoded for one address
    // would both stay and make the list too long, so a duplicate cannot hide.
    std::stable_sort(cells.begin(), cells.end(), [](const ExpectedCell& a, const ExpectedCell& b) {
        return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
    });
    return cells;
}

using biff::CellKind;

// The error decides which half applies: while it is empty, the file must read and give exactly the
// listed cells; otherwise the cells are ignored.
struct PartCase {
    const char* name;
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    // The cells, sheet by sheet, each sheet's in row-major order; or the end of the error.
    std::vector<ExpectedCell> cells;
    QString error = {};
};

// Writes each case to a file of its own, then compares the decoded cells or checks the error. A
// failed ASSERT returns from this function alone and drops the cases still to come, so the tests
// call it as their last step.
void checkParts(const std::vector<PartCase>& cases) {
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        // Office Open XML and OpenDocument content both go under this .xls name, so a case can
        // pass only if the format is recognised from the content.
        const QString path = drive.local(QStringLiteral("I-O.xls"));
        ASSERT_TRUE(writeStoredZip(path, c.entries));
        if (c.error.isEmpty()) {
            EXPECT_EQ(decodedCells(path), c.cells);
            continue;
        }
        try {
            readWorkbookFile(path);
            ADD_FAILURE() << "read without error";
        } catch (const StationError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::NotAWorkbook);
            // Only the end is compared, so a case can leave out the kind, the path and even the
            // format's name that lead the message.
            EXPECT_TRUE(error.message().endsWith(c.error)) << error.message().toStdString();
        }
    }
}

TEST(WorkbookFormatsTest, OfficeOpenXmlCells) {
    // Index 0 is plain. Index 1 joins its two runs to "Pump 1" and drops the phonetic reading in
    // rPh. Index 2 keeps its outer blanks and turns the escape _x000D_ into a carriage return.
    // With three strings, index 3 is the first that does not exist, which a later case uses.
    const QByteArray strings =
        "<si><t>plain</t></si>"
        "<si><r><t>Pump </t></r><r><rPr><b/></rPr><t>1</t></r><rPh sb=\"0\" eb=\"1\"><t>ポ</t>"
        "</rPh></si>"
        "<si><t xml:space=\"preserve\"> a_x000D_b </t></si>";
    // Cells and rows without an address follow the one before them: after E3 comes F3, and the row
    // after row 1 is row 2, although row 3 came earlier. The t="d" cell becomes a day number, with
    // noon as half a day: 46374.5. A cell with nothing but a style is kept as Empty, and so is a
    // formula without a value, with its flag set. XFE is column 24*676 + 6*26 + 5 = 16385, one
    // past the limit of 16384.
    checkParts({
        {"shared strings with runs, phonetic readings and escapes",
         xlsxEntries({{"I-O",
                       "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\">"
                       "<v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>"}},
                     strings),
         {{"I-O", 0, 0, CellKind::Text, "plain"},
          {"I-O", 0, 1, CellKind::Text, "Pump 1"},
          {"I-O", 0, 2, CellKind::Text, " a\rb "}}},
        {"every kind of value and formula result",
         xlsxEntries(
             {{"I-O",
               "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>inline</t></is></c>"
               "<c r=\"B2\"><v>9600</v></c><c r=\"C2\" t=\"n\"><v>1.5E-3</v></c>"
               "<c r=\"D2\" t=\"b\"><v>1</v></c><c r=\"E2\" t=\"e\"><v>#N/A</v></c>"
               "<c r=\"F2\" t=\"str\"><f>A2</f><v>text result</v></c>"
               "<c r=\"G2\"><f>1+1</f><v>2</v></c><c r=\"H2\" s=\"1\"/>"
               "<c r=\"I2\"><f>1/3</f></c><c r=\"J2\" t=\"d\"><v>2026-12-18T12:00:00</v></c>"
               "</row>"}},
             strings),
         {{"I-O", 1, 0, CellKind::Text, "inline"},
          {"I-O", 1, 1, CellKind::Number, "9600"},
          {"I-O", 1, 2, CellKind::Number, "0.0015"},
          {"I-O", 1, 3, CellKind::Boolean, "1"},
          {"I-O", 1, 4, CellKind::Error, "#N/A"},
          {"I-O", 1, 5, CellKind::Text, "text result", true},
          {"I-O", 1, 6, CellKind::Number, "2", true},
          {"I-O", 1, 7, CellKind::Empty, ""},
          {"I-O", 1, 8, CellKind::Empty, "", true},  // a formula never calculated
          {"I-O", 1, 9, CellKind::Number, "46374.5"}}},
        {"cells without addresses, gaps, and rows out of order",
         xlsxEntries({{"I-O",
                       "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c><c r=\"E3\"><v>5</v></c>"
                       "<c><v>6</v></c></row><row r=\"1\"><c r=\"B1\"><v>7</v></c></row>"
                       "<row><c><v>8</v></c></row>"}},
                     strings),
         {{"I-O", 0, 1, CellKind::Number, "7"},
          {"I-O", 1, 0, CellKind::Number, "8"},
          {"I-O", 2, 0, CellKind::Number, "1"},
          {"I-O", 2, 1, CellKind::Number, "2"},
          {"I-O", 2, 4, CellKind::Number, "5"},
          {"I-O", 2, 5, CellKind::Number, "6"}}},
        {"sheets by name through their relationships, in workbook order",
         xlsxEntries({{"Notes", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                      {"I-O", "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"}},
                     strings),
         {{"I-O", 0, 0, CellKind::Number, "2"}, {"Notes", 0, 0, CellKind::Number, "1"}}},
        {"a shared string that does not exist",
         xlsxEntries({{"I-O", "<row><c t=\"s\"><v>3</v></c></row>"}}, strings),
         {},
         "Office Open XML workbook: xl/worksheets/sheet1.xml: line 1: shared string 3 does not "
         "exist"},
        {"a number that is none",
         xlsxEntries({{"I-O", "<row><c><v>12abc</v></c></row>"}}, strings),
         {},
         "xl/worksheets/sheet1.xml: line 1: bad number \"12abc\""},
        {"a cell beyond the last column",
         xlsxEntries({{"I-O", "<row><c r=\"XFE1\"><v>1</v></c></row>"}}, strings),
         {},
         "xl/worksheets/sheet1.xml: line 1: a cell lies outside the sheet's 1048576 rows and "
         "16384 columns"},
        {"a part that is not XML",
         xlsxEntries({{"I-O", "<row><c></row>"}}, strings),
         {},
         "xl/worksheets/sheet1.xml: line 1: Opening and ending tag mismatch."},
    });
}

// A value attribute wins over the text shown: 9600 over "9,600", "stored" over "shown". The error
// cell gives its paragraph instead, #DIV/0!. Times are fractions of a day, so PT12H00M00S is 0.5.
// In text, paragraphs are joined by a line feed, text:s gives as many blanks as text:c says, and a
// run of white space in the XML, line break included, shrinks to one blank.
TEST(WorkbookFormatsTest, OpenDocumentCells) {
    // The padded sheet ends exactly at the limit: 2 + 1 + 1 + 16380 columns make 16384, and 1 + 2
    // + 1048573 rows make 1048576. Its empty padding gives no cells and does not count towards the
    // 50000. The covered cell's 9 is dropped but still takes column 2, which puts the value 2 in
    // column 3. An empty row repeated 1048576 times fills the sheet, so the next value lies
    // outside. The 100 by 16384 case asks for 1638400 cells; four of its rows already make 65536.
    checkParts({
        {"paragraphs, blanks, tabs, line breaks and spans; notes left out",
         odsEntries(
             odsTable("I-O",
                      "<table:table-row><table:table-cell office:value-type=\"string\">"
                      "<office:annotation><text:p>a note</text:p></office:annotation>"
                      "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c  \n d</text:p>"
                      "<text:p>second <text:span>span</text:span><text:line-break/>line</text:p>"
                      "</table:table-cell></table:table-row>")),
         {{"I-O", 0, 0, CellKind::Text, "a   b\tc d\nsecond span\nline"}}},
        {"value types and formula results",
         odsEntries(odsTable(
             "I-O",
             "<table:table-row>"
             "<table:table-cell office:value-type=\"float\" office:value=\"9600\"><text:p>9,600"
             "</text:p></table:table-cell>"
             "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
             "<table:table-cell office:value-type=\"currency\" office:value=\"12.5\"/>"
             "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
             "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
             "<table:table-cell office:value-type=\"date\" office:date-value=\"2026-12-18\"/>"
             "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H00M00S\"/>"
             "<table:table-cell office:value-type=\"string\" office:string-value=\"stored\">"
             "<text:p>shown</text:p></table:table-cell>"
             "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" "
             "office:string-value=\"\" calcext:value-type=\"error\"><text:p>#DIV/0!</text:p>"
             "</table:table-cell>"
             "<table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" "
             "office:value=\"2\"/>"
             "</table:table-row>")),
         {{"I-O", 0, 0, CellKind::Number, "9600"},
          {"I-O", 0, 1, CellKind::Number, "0.25"},
          {"I-O", 0, 2, CellKind::Number, "12.5"},
          {"I-O", 0, 3, CellKind::Boolean, "1"},
          {"I-O", 0, 4, CellKind::Boolean, "0"},
          {"I-O", 0, 5, CellKind::Number, "46374"},
          {"I-O", 0, 6, CellKind::Number, "0.5"},
          {"I-O", 0, 7, CellKind::Text, "stored"},
          {"I-O", 0, 8, CellKind::Error, "#DIV/0!", true},
          {"I-O", 0, 9, CellKind::Number, "2", true}}},
        {"repeated rows and cells, covered cells, header rows, padding to the sheet's end",
         odsEntries(odsTable(
             "I-O",
             "<table:table-header-rows><table:table-row><table:table-cell "
             "office:value-type=\"string\"><text:p>head</text:p></table:table-cell>"
             "</table:table-row></table:table-header-rows>"
             "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
             "table:number-columns-repeated=\"2\" office:value-type=\"float\" office:value=\"1\"/>"
             "<table:covered-table-cell office:value-type=\"float\" office:value=\"9\"/>"
             "<table:table-cell office:value-type=\"float\" office:value=\"2\"/>"
             "<table:table-cell table:number-columns-repeated=\"16380\"/></table:table-row>"
             "<table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell "
             "table:number-columns-repeated=\"16384\"/></table:table-row>")),
         {{"I-O", 0, 0, CellKind::Text, "head"},
          {"I-O", 1, 0, CellKind::Number, "1"},
          {"I-O", 1, 1, CellKind::Number, "1"},
          {"I-O", 1, 3, CellKind::Number, "2"},
          {"I-O", 2, 0, CellKind::Number, "1"},
          {"I-O", 2, 1, CellKind::Number, "1"},
          {"I-O", 2, 3, CellKind::Number, "2"}}},
        {"a value after the sheet's last row",
         odsEntries(odsTable("I-O",
                             "<table:table-row table:number-rows-repeated=\"1048576\"/>"
                             "<table:table-row><table:table-cell office:value-type=\""
                             "float\" office:value=\"1\"/></table:table-row>")),
         {},
         "OpenDocument spreadsheet: content.xml: line 1: a cell lies outside the sheet's 1048576 "
         "rows and 16384 columns"},
        {"a value repeated into more cells than a sheet may hold",
         odsEntries(odsTable("I-O",
                             "<table:table-row table:number-rows-repeated=\"100\">"
                             "<table:table-cell table:number-columns-repeated=\"16384\" "
                             "office:value-type=\"float\" office:value=\"1\"/>"
                             "</table:table-row>")),
         {},
         "too large: cells (more than 50000)"},
        {"a number that is none",
         odsEntries(odsTable("I-O",
                             "<table:table-row><table:table-cell office:value-type=\""
                             "float\" office:value=\"one\"/></table:table-row>")),
         {},
         "content.xml: line 1: bad number \"one\""},
    });
}

// Files that try to cost time or memory, or to reach outside, are refused with what is wrong.
TEST(WorkbookFormatsTest, HostileFilesAreRefused) {
    TempDrive drive;
    // The entries have distinct names and no content, so it is their number, 5000 against a limit
    // of 4096, that has to cause the refusal.
    std::vector<std::pair<QByteArray, QByteArray>> manyEntries;
    for (int i = 0; i < 5'000; ++i) {
        manyEntries.emplace_back(QByteArray::number(i), QByteArray());
    }
    const QString many = drive.local(QStringLiteral("many-entries.xlsx"));
    ASSERT_TRUE(writeStoredZip(many, manyEntries));
    // Each error is the whole text after the path, so a file refused for a different reason fails
    // the test. Of the first two, one is refused for inflating past 524288 bytes (512 KiB), the
    // other for holding more than its directory declares.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {fixture("hostile/bomb.ods"), "too large: content.xml inflated (more than 524288 bytes)"},
        {fixture("hostile/lying-bomb.ods"),
         "OpenDocument spreadsheet: damaged: content.xml is longer than its directory says"},
        {many, "too large: zip entries (more than 4096)"},
        {fixture("hostile/deep.xlsx"),
         "Office Open XML workbook: xl/worksheets/sheet1.xml: line 1: too large: elements nest "
         "deeper than 64 levels"},
        {fixture("hostile/entity.xlsx"),
         "Office Open XML workbook: xl/worksheets/sheet1.xml: line 1: a document type declaration "
         "(DTD), which no workbook part holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            // The workbook is thrown away, because only the refusal counts: a normal return is the
            // failure.
            readWorkbookFile(c.path);
            ADD_FAILURE() << "read without error";
        } catch (const StationError& error) {
            // The two-argument arg() fills both places in one pass, so a %2 that happened to stand
            // in the path would not be taken for the place of the error.
            EXPECT_EQ(error.message(),
                      QStringLiteral("Not a workbook: %1: %2").arg(c.path, c.error));
        }
    }
}

TEST(WorkbookFormatsTest, ZipsThatAreNoWorkbook) {
    // A mimetype entry settles the matter first, so its type is named even though content.xml is
    // there. With neither marker, the message says what was looked for. With the right mimetype
    // the file counts as an OpenDocument spreadsheet, and only then is content.xml missed, which
    // is why that error alone begins with the format's name.
    const struct {
        const char* name;
        std::vector<std::pair<QByteArray, QByteArray>> entries;
        QString error;
    } cases[] = {
        {"another OpenDocument type",
         {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<a/>"}},
         "it is an OpenDocument file of type application/vnd.oasis.opendocument.text, not a "
         "spreadsheet (the station reads Excel 97 .xls, .xlsx and .ods files)"},
        {"neither",
         {{"word/document.xml", "<a/>"}},
         "it is a zip archive holding neither xl/workbook.xml nor an OpenDocument spreadsheet (the "
         "station reads Excel 97 .xls, .xlsx and .ods files)"},
        {"a spreadsheet without its content",
         {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}},
         "OpenDocument spreadsheet: content.xml is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        // The .xlsx ending does not steer the reader: the two cases with a mimetype entry are
        // judged as OpenDocument files all the same.
        const QString path = drive.local(QStringLiteral("I-O.xlsx"));
        ASSERT_TRUE(writeStoredZip(path, c.entries));
        try {
            readWorkbookFile(path);
            ADD_FAILURE() << "read without error";
        } catch (const StationError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Not a workbook: %1: %2").arg(path, c.error));
        }
    }
}

// A part is taken only whole: inflated to exactly the length its directory declares, with its
// CRC-32, by a method spreadsheet programs write.
TEST(WorkbookFormatsTest, ZipPartsAreTakenOnlyWhole) {
    // One good spreadsheet is built once and each case packs its content.xml differently, so any
    // error is due to the packing and not to the XML.
    const auto entries = odsEntries(
        odsTable("I-O",
                 "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Pump"
                 "</text:p></table:table-cell></table:table-row>"));
    const QByteArray content = entries[1].second;
    // 32 bits wide, like the length field of a zip directory. The content is much longer than 10
    // bytes, so size - 10 below does not wrap round.
    const auto size = static_cast<std::uint32_t>(content.size());
    // Packed the same way in each case, so the file is still recognised as OpenDocument when
    // content.xml is damaged.
    const ZipPart mimetype{entries[0].first, entries[0].second};
    // Deflated and stored parts must fail with the same words, although a wrong length shows
    // itself differently in each: one while inflating, the other by comparing two lengths.
    const QString shorter = "damaged: content.xml is shorter than its directory says";
    const QString longer = "damaged: content.xml is longer than its directory says";
    const QString checksum = "damaged: content.xml fails its checksum";
    // A {} leaves a place undisturbed, so each faulty case falsifies one thing. size + 3000
    // promises bytes that are not there, and size - 10 leaves ten too many. The CRC cases keep the
    // true length, so that only the checksum can object. In the LZMA case the method number alone
    // has to cause the refusal, before the data is looked at.
    const struct {
        const char* name;
        ZipPart part;
        QString error;  // after "<format>: "; empty for a good part
    } cases[] = {
        {"deflated", {"content.xml", content, true}, {}},
        {"stored", {"content.xml", content}, {}},
        {"deflated, 3000 bytes fewer than declared",
         {"content.xml", content, true, {}, size + 3000},
         shorter},
        {"deflated, more than declared", {"content.xml", content, true, {}, size - 10}, longer},
        {"stored, fewer than declared", {"content.xml", content, false, {}, size + 3000}, shorter},
        {"stored, more than declared", {"content.xml", content, false, {}, size - 10}, longer},
        {"deflated, wrong CRC", {"content.xml", content, true, {}, {}, 0x12345678}, checksum},
        {"stored, wrong CRC", {"content.xml", content, false, {}, {}, 0x12345678}, checksum},
        {"LZMA",
         {"content.xml", content, true, 14},
         "content.xml uses compression method 14, which spreadsheet programs do not write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        const QString path = drive.local(QStringLiteral("I-O.ods"));
        // writeZip() rather than writeStoredZip(), because here the method, the declared length
        // and the CRC are set for one part at a time.
        ASSERT_TRUE(writeZip(path, {mimetype, c.part}));
        if (c.error.isEmpty()) {
            // The outer parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ(decodedCells(path),
                      (std::vector<ExpectedCell>{{"I-O", 0, 0, CellKind::Text, "Pump"}}));
            continue;
        }
        try {
            readWorkbookFile(path);
            ADD_FAILURE() << "read without error";
        } catch (const StationError& error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("Not a workbook: %1: OpenDocument spreadsheet: %2")
                          .arg(path, c.error));
        }
    }
}

}  // namespace
