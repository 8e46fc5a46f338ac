/*
 * Streams content.xml of an OpenDocument spreadsheet once, front to back, and hands its tables to
 * the sink as cells with a row, a column, a kind and a text. All readers share one XmlPartReader,
 * so each must take an element's attributes before it moves to the content, and must leave the
 * reader on that element's end for its caller to go on. A row's cells are gathered with their
 * repeat counts first, then checked against the sheet's bounds, and only then multiplied out.
 * Names are listed to the sink even for tables that are not decoded.
 */
#include "config/ods_decoder.h"

#include "config/format_error.h"
#include "config/read_budget.h"
#include "config/sheet_values.h"
#include "config/workbook_bounds.h"
#include "config/xml_part_reader.h"
#include "config/zip_container.h"

#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace ods {
namespace {

const QString kContentPart = QStringLiteral("content.xml");
// Elements and attributes are matched by namespace URI, since the prefix (office:, table:, text:)
// is the document's own choice. The calcext one is LibreOffice's extension, used here only to
// recognise error results.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kCalcExtension =
    QStringLiteral("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");

// A table:number-*-repeated count: 1 when absent.
std::uint64_t repeatCount(const XmlPartReader& xml, QStringView attribute) {
    const std::optional<QString> written = xml.attribute(kTable, attribute);
    if (!written) {
        return 1;
    }
    bool ok = false;
    const std::uint64_t count = written->toULongLong(&ok);
    // Zero is refused because callers compute the last covered position as start + count - 1; at
    // column 0 that would wrap to the largest 64-bit value.
    if (!ok || count == 0) {
        xml.fail(QStringLiteral("bad %1 \"%2\"").arg(attribute, *written));
    }
    return count;
}

// The text of one paragraph: its text nodes with runs of white space as one blank, text:s as
// blanks, text:tab and text:line-break as their characters; notes are not part of it.
void appendParagraph(XmlPartReader& xml, QString& text);

// Handles one child element of a paragraph and leaves the reader on its end. Whatever is not
// treated specially, such as a text:span or a link, goes back through appendParagraph(), so
// formatting nested to any depth adds its text in document order.
void appendInline(XmlPartReader& xml, QString& text) {
    if (xml.namespaceUri() == kText) {
        if (xml.name() == u"s") {
            const std::optional<QString> count = xml.attribute(kText, u"c");
            const int blanks = count ? count->toInt() : 1;
            // Bounds the string a single short attribute can ask for. A missing text:c means one
            // blank, and text:c="3" gives three.
            if (blanks < 0 || blanks > static_cast<int>(workbook_bounds::kMaxXmlColumns)) {
                xml.fail(QStringLiteral("bad text:c \"%1\"").arg(*count));
            }
            text += QString(blanks, QLatin1Char(' '));
            xml.skipElement();
            return;
        }
        if (xml.name() == u"tab") {
            text += QLatin1Char('\t');
            xml.skipElement();
            return;
        }
        if (xml.name() == u"line-break") {
            text += QLatin1Char('\n');
            xml.skipElement();
            return;
        }
        if (xml.name() == u"note" || xml.name() == u"ruby-text") {
            xml.skipElement();
            return;
        }
    }
    if (xml.namespaceUri() == kOffice && xml.name() == u"annotation") {
        xml.skipElement();
        return;
    }
    appendParagraph(xml, text);
}

void appendParagraph(XmlPartReader& xml, QString& text) {
    static const QRegularExpression whiteSpace(QStringLiteral("[ \t\r\n]+"));
    // An element has the same depth at its start and its end, so the loop ends on the end element
    // of the paragraph it began with; the end of an inner element has a greater depth.
    const int depth = xml.depth();
    for (;;) {
        QString characters;
        const bool element = xml.nextWithText(characters);
        // White space is collapsed in each piece before it is appended, so "a", a line feed and
        // two blanks, "b" becomes "a b", while blanks, tabs and line feeds that appendInline()
        // added to `text` stay as they are.
        text += characters.replace(whiteSpace, QStringLiteral(" "));
        if (!element) {
            xml.fail(QStringLiteral("the document ends inside a paragraph"));
        }
        if (xml.atEnd() && xml.depth() == depth) {
            return;
        }
        if (xml.atStart()) {
            appendInline(xml, text);
        }
    }
}

// The text carries the value for each kind: a number in decimal form, a boolean as "1" or "0", an
// error as its shown text. A default CellValue is Empty, which readRow() takes as nothing to
// place.
struct CellValue {
    biff::CellKind kind = biff::CellKind::Empty;
    QString text;
    bool formula = false;
};

// The paragraphs of a cell joined by line feeds, ending on the cell's end element.
QString readCellParagraphs(XmlPartReader& xml) {
    const int depth = xml.depth();
    QStringList paragraphs;
    while (xml.nextInside(depth)) {
        if (xml.isStart(kText, u"p") || xml.isStart(kText, u"h")) {
            QString paragraph;
            appendParagraph(xml, paragraph);
            paragraphs << paragraph;
        } else {
            xml.skipElement();  // annotations, drawings, nested tables
        }
    }
    // A single empty paragraph gives an empty string, so readCell() leaves an untyped cell that
    // has only that as Empty.
    return paragraphs.join(QLatin1Char('\n'));
}

// Turns the typed attribute of a numeric cell into number text; the shown paragraphs are not
// consulted, so rounding or a currency sign in the display has no effect. The dereferences after
// each check count on fail() not returning.
CellValue numberValue(const XmlPartReader& xml, QStringView attribute) {
    const std::optional<QString> written = xml.attribute(kOffice, attribute);
    if (!written) {
        xml.fail(QStringLiteral("a cell lacks its office:%1").arg(attribute));
    }
    // Percentages and currencies hold a plain number here: a cell shown as 25% has office:value
    // 0.25 and yields 0.25.
    if (attribute == u"value") {
        const std::optional<QString> number = numberCellText(*written);
        if (!number) {
            xml.fail(QStringLiteral("bad number \"%1\"").arg(*written));
        }
        return {biff::CellKind::Number, *number};
    }
    std::optional<double> day;
    if (attribute == u"date-value") {
        day = dayNumber(*written);
    } else {
        // A duration "PT12H30M15.5S" as a fraction of a day.
        static const QRegularExpression duration(
            QStringLiteral(R"(^(-)?P(?:(\d+)D)?T?(?:(\d+)H)?(?:(\d+)M)?(?:(\d+(?:\.\d+)?)S)?$)"));
        const QRegularExpressionMatch match = duration.match(*written);
        if (match.hasMatch()) {
            // Groups that did not take part convert to 0, so absent units add nothing. PT36H is
            // 129600 seconds and gives 1.5 days, as hours may pass 24; -PT6H gives -0.25.
            const double seconds =
                match.capturedView(2).toDouble() * 86400 + match.capturedView(3).toDouble() * 3600 +
                match.capturedView(4).toDouble() * 60 + match.capturedView(5).toDouble();
            day = (match.capturedView(1).isEmpty() ? 1 : -1) * seconds / 86400;
        }
    }
    if (!day) {
        xml.fail(QStringLiteral("bad office:%1 \"%2\"").arg(attribute, *written));
    }
    return {biff::CellKind::Number, biff::numberText(*day)};
}

// A cell's value, read up to the cell's end element.
CellValue readCell(XmlPartReader& xml) {
    // The attributes used here and below belong to the cell's start element, so they are all read
    // before readCellParagraphs() moves to its end.
    const bool covered = xml.name() == u"covered-table-cell";
    const std::optional<QString> type = xml.attribute(kOffice, u"value-type");
    const bool formula = xml.attribute(kTable, u"formula").has_value();
    const bool errorResult = xml.attribute(kCalcExtension, u"value-type") == u"error";
    CellValue value;
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        value = numberValue(xml, u"value");
    } else if (type == u"date") {
        value = numberValue(xml, u"date-value");
    } else if (type == u"time") {
        value = numberValue(xml, u"time-value");
    } else if (type == u"boolean") {
        const std::optional<QString> written = xml.attribute(kOffice, u"boolean-value");
        // Just the exact word "true" gives "1"; a missing attribute gives "0".
        value = {biff::CellKind::Boolean,
                 written == u"true" ? QStringLiteral("1") : QStringLiteral("0")};
    }
    const std::optional<QString> stringValue = xml.attribute(kOffice, u"string-value");
    const QString paragraphs = readCellParagraphs(xml);
    // A cell hidden under a merged one can still hold content. It is read through, to bring the
    // reader to its end and to check its typed value, and then reported as Empty so that only the
    // visible cell counts.
    if (covered) {
        return {};
    }
    // A cell typed as string is Text even when its text is empty, whereas an untyped one needs
    // shown text. The string-value attribute wins over the paragraphs, except for an error result.
    // Without the calcext mark, a formula's text is still taken as an error if it reads like one;
    // the same text typed in by hand stays Text.
    if (type == u"string" || (!type && !paragraphs.isEmpty())) {
        // LibreOffice writes an error result as an empty string value beside its shown text.
        value.text = errorResult ? paragraphs : stringValue.value_or(paragraphs);
        value.kind = (errorResult || (formula && isErrorValue(value.text))) ? biff::CellKind::Error
                                                                            : biff::CellKind::Text;
    }
    // Done last, when the kind is settled: a formula without a usable result does not turn an
    // Empty cell into a placed one.
    value.formula = formula && value.kind != biff::CellKind::Empty;
    return value;
}

// One written cell with its repeat count, kept unexpanded so that a repeated row can be replayed
// from the same short list.
struct PlacedCell {
    std::uint32_t column = 0;
    std::uint64_t repeat = 1;
    CellValue value;
};

// Reads a single table. Rows have no number of their own in the file, so the position is the sum
// of the repeats before them; each table therefore needs a fresh reader that starts at row 0.
class TableReader {
  public:
    TableReader(XmlPartReader& xml, biff::CellSink& sink, ReadBudget& budget)
        : xml_(xml), cells_(sink, xml, budget) {}

    // From the table's start element to its end element.
    void read() {
        const int depth = xml_.depth();
        while (xml_.nextInside(depth)) {
            // Elements not named in either branch are entered, not skipped, which is how rows
            // within row groups or header rows are found. Nested tables, shapes and annotations
            // are skipped whole, or rows inside them would count as rows of this sheet.
            if (xml_.isStart(kTable, u"table-row")) {
                readRow();
            } else if (xml_.isStart(kTable, u"table") || xml_.isStart(kOffice, u"annotation") ||
                       xml_.isStart(kTable, u"shapes")) {
                xml_.skipElement();
            }
        }
    }

  private:
    void readRow() {
        // Must be read while the reader is still on the row's start element; the loop below leaves
        // it on the row's end.
        const std::uint64_t rows = repeatCount(xml_, u"number-rows-repeated");
        const int depth = xml_.depth();
        std::vector<PlacedCell> placed;
        std::uint64_t column = 0;
        while (xml_.nextInside(depth)) {
            if (!xml_.isStart(kTable, u"table-cell") &&
                !xml_.isStart(kTable, u"covered-table-cell")) {
                xml_.skipElement();
                continue;
            }
            const std::uint64_t repeat = repeatCount(xml_, u"number-columns-repeated");
            CellValue value = readCell(xml_);
            if (value.kind != biff::CellKind::Empty) {
                // Checks the last column the repeat covers: a value at column 2 repeated 3 times
                // fills columns 2 to 4, so 4 is tested.
                checkInside(row_, column + repeat - 1);
                placed.push_back({static_cast<std::uint32_t>(column), repeat, std::move(value)});
            }
            // Empty cells move the column on too: one repeated 3 times at column 0 puts the next
            // cell at column 3.
            column = std::min<std::uint64_t>(column + repeat, UINT32_MAX);
        }
        if (!placed.empty()) {
            // The columns were checked as the cells were read, so only the last repeated row is
            // left to test. A row with no values skips this, which lets padding run past the
            // sheet's end.
            checkInside(row_ + rows - 1, 0);
            for (std::uint64_t r = 0; r < rows; ++r) {
                // Each repeated row is sent in full before the next, so cells reach the builder by
                // row and then by column.
                for (const PlacedCell& cell : placed) {
                    for (std::uint64_t c = 0; c < cell.repeat; ++c) {
                        cells_.add(static_cast<std::uint32_t>(row_ + r),
                                   static_cast<std::uint32_t>(cell.column + c), cell.value.kind,
                                   cell.value.text, cell.value.formula);
                    }
                }
            }
        }
        row_ = std::min<std::uint64_t>(row_ + rows, UINT32_MAX);
    }

    // Repeats reach far beyond the sheet only when they are empty; a value there is refused
    // before anything is expanded.
    void checkInside(std::uint64_t row, std::uint64_t column) const {
        if (row >= workbook_bounds::kMaxXmlRows || column >= workbook_bounds::kMaxXmlColumns) {
            xml_.fail(QStringLiteral("a cell lies outside the sheet's %1 rows and %2 columns")
                          .arg(workbook_bounds::kMaxXmlRows)
                          .arg(workbook_bounds::kMaxXmlColumns));
        }
    }

    XmlPartReader& xml_;
    SheetBuilder cells_;
    // 0-based index of the next row to read, moved on by the whole repeat count, whether or not
    // the row held values.
    std::uint64_t row_ = 0;
};

}  // namespace

void decodeWorkbook(const ZipContainer& zip, const std::optional<QString>& onlySheet,
                    ReadBudget& budget, biff::CellSink& sink) {
    XmlPartReader xml(zip.read(kContentPart, workbook_bounds::kMaxPartBytes), kContentPart);
    QSet<QString> foldedNames;
    while (xml.next()) {
        if (!xml.isStart(kTable, u"table")) {
            continue;
        }
        const QString name = xml.attribute(kTable, u"name").value_or(QString());
        // Charged before the name is folded or compared, so tables with a repeated name use up
        // budget as well.
        budget.takeText(name.size());
        const QString folded = name.toCaseFolded();
        const bool seen = foldedNames.contains(folded);
        if (!seen) {
            foldedNames.insert(folded);
            budget.takeSheet();
            sink.listSheet(name);
        }
        // The name is listed above before this test, so the sink learns of each distinct table
        // even when `onlySheet` matches none. Skipping the whole element also keeps this loop from
        // meeting tables nested in it.
        if (seen || (onlySheet && folded != onlySheet->toCaseFolded())) {
            xml.skipElement();
            continue;
        }
        sink.startSheet(name);
        // Leaves the reader on the table's end element, from where the outer loop goes on to the
        // next table.
        TableReader(xml, sink, budget).read();
    }
}

}  // namespace ods
