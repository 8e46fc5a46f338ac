/*
 * Decodes an Office Open XML workbook from its zip parts into sheets and cells for the sink. The
 * relationships are read first, because sheets name their parts only by relationship id; then the
 * sheet list, which decides what is decoded; then the shared strings, which cells refer to by
 * index; then each worksheet part in workbook order. Within a worksheet a running row and column
 * place the cells that carry no reference. Sheets are passed on as they are read, so a failure in
 * a later one comes after earlier ones have reached the sink.
 */
#include "config/ooxml_decoder.h"

#include "config/format_error.h"
#include "config/read_budget.h"
#include "config/sheet_values.h"
#include "config/workbook_bounds.h"
#include "config/xml_part_reader.h"
#include "config/zip_container.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace ooxml {
namespace {

const QString kWorkbookPart = QStringLiteral("xl/workbook.xml");
const QString kRelationshipsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
// The package namespace is the same in strict and transitional files, so Relationship elements are
// matched with it. The workbook and sheet namespaces differ between the two, which is why the
// other readers compare local names alone.
const QString kPackageRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// One entry of the relationships part. `part` is already resolved to a path within the zip.
struct Relationship {
    QString type;
    QString part;
};

// The part a relationship target names: relative to xl/, or from the package root with a '/'.
QString targetPart(const QString& target) {
    // Zip entry names have no leading '/', so it is dropped. "worksheets/sheet1.xml" and
    // "/xl/worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml", and cleanPath() folds
    // "..", so "../custom/a.xml" becomes "custom/a.xml".
    if (target.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(target.mid(1));
    }
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

// Strict and transitional files spell the relationship types with different prefixes, so only
// the last word is compared ("worksheet", "sharedStrings").
bool hasType(const Relationship& relationship, QStringView kind) {
    // Including the '/' makes the whole last segment count: a type ending in "/myworksheet" is not
    // a "worksheet".
    return relationship.type.endsWith(QLatin1Char('/') + kind.toString());
}

QHash<QString, Relationship> readRelationships(const ZipContainer& zip) {
    QHash<QString, Relationship> relationships;
    // A package without this part gives an empty map rather than an error here; decodeWorkbook()
    // then fails on the first sheet it looks up, with a message that names the sheet.
    if (!zip.contains(kRelationshipsPart)) {
        return relationships;
    }
    XmlPartReader xml(zip.read(kRelationshipsPart, workbook_bounds::kMaxPartBytes),
                      kRelationshipsPart);
    while (xml.next()) {
        if (xml.isStart(kPackageRelationships, u"Relationship")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            // Keyed by Id; when an Id occurs twice, the later entry replaces the earlier.
            relationships.insert(
                attributes.value(QLatin1String("Id")).toString(),
                {attributes.value(QLatin1String("Type")).toString(),
                 targetPart(attributes.value(QLatin1String("Target")).toString())});
        }
    }
    return relationships;
}

// A sheet still to be decoded, in workbook order. The id is resolved to a part only in
// decodeWorkbook().
struct SheetEntry {
    QString name;
    QString relationshipId;
};

// The r:id attribute; its namespace differs between strict and transitional files.
QString relationshipId(const QXmlStreamAttributes& attributes) {
    for (const QXmlStreamAttribute& attribute : attributes) {
        // Both tests are needed: the name alone would also take an unqualified "id", and the
        // namespace alone would take other attributes of the relationships namespace.
        if (attribute.name() == u"id" && attribute.namespaceUri().endsWith(u"/relationships")) {
            return attribute.value().toString();
        }
    }
    return {};
}

// The sheets to decode: each name (ignoring case) once, from its first entry, and only
// `onlySheet` when it is given. Every entry counts against the budget and is listed to `sink`.
std::vector<SheetEntry> readSheetList(const ZipContainer& zip,
                                      const std::optional<QString>& onlySheet, ReadBudget& budget,
                                      biff::CellSink& sink) {
    XmlPartReader xml(zip.read(kWorkbookPart, workbook_bounds::kMaxPartBytes), kWorkbookPart);
    std::vector<SheetEntry> sheets;
    QSet<QString> foldedNames;
    while (xml.next()) {
        // Depth 3 is workbook, sheets, sheet, counting the root as 1. An element called "sheet" at
        // another level, for instance in an extension, is not a sheet entry.
        if (xml.atStart() && xml.name() == u"sheet" && xml.depth() == 3) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString name = attributes.value(QLatin1String("name")).toString();
            budget.takeText(name.size());
            const QString folded = name.toCaseFolded();
            // A repeated name has paid for its text by now, but is neither listed nor counted as a
            // sheet.
            if (foldedNames.contains(folded)) {
                continue;
            }
            foldedNames.insert(folded);
            budget.takeSheet();
            sink.listSheet(name);
            // Comes after listSheet(), so the sink gets the names of the sheets that are passed
            // over too.
            if (onlySheet && folded != onlySheet->toCaseFolded()) {
                continue;
            }
            sheets.push_back({name, relationshipId(attributes)});
        }
    }
    return sheets;
}

// Strings may carry characters XML cannot as _xHHHH_ (a carriage return is _x000D_).
QString unescapeString(QString text) {
    // Most strings hold no escape, and this returns them without running the expression.
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    qsizetype from = 0;
    // Matches do not overlap and replaced text is not scanned again, which keeps an escaped
    // underscore working: in "_x005F_x000D_" the first seven characters become "_", the rest has
    // no leading underscore left to match, and the result is the literal "_x000D_".
    for (const QRegularExpressionMatch& match : escape.globalMatch(text)) {
        result += text.mid(from, match.capturedStart() - from);
        result += QChar(static_cast<char16_t>(match.capturedView(1).toUShort(nullptr, 16)));
        from = match.capturedEnd();
    }
    // Adds what follows the last match, or the whole text if nothing matched.
    return result + text.mid(from);
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of every run joined; phonetic
// readings (<rPh>) are not part of the text.
QString readStringItem(XmlPartReader& xml) {
    const int depth = xml.depth();
    QString text;
    while (xml.nextInside(depth)) {
        // A phonetic run has a <t> of its own, so it must be skipped whole or its reading would be
        // joined to the text. A normal run <r> is simply entered, and its <t> turns up in this
        // loop.
        if (xml.name() == u"rPh") {
            xml.skipElement();
        } else if (xml.name() == u"t") {
            text += xml.readText();
        }
    }
    // Unescaping after the join also recognises an escape whose characters are split between two
    // runs.
    return unescapeString(text);
}

std::vector<QString> readSharedStrings(const ZipContainer& zip, const QString& part,
                                       ReadBudget& budget) {
    XmlPartReader xml(zip.read(part, workbook_bounds::kMaxPartBytes), part);
    std::vector<QString> strings;
    while (xml.next()) {
        if (xml.atStart() && xml.name() == u"si") {
            // Cells refer to strings by position, so each <si> must add exactly one entry, an
            // empty one included; dropping any would shift the strings after it.
            strings.push_back(readStringItem(xml));
            budget.takeText(strings.back().size());
        }
    }
    return strings;
}

// A cell reference "B3" as a 0-based row and column; nullopt for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parseReference(QStringView reference) {
    std::uint64_t column = 0;
    qsizetype i = 0;
    // Letters are digits in base 26 running from 1 to 26: "AB12" gives 1, then 1 * 26 + 2 = 28, so
    // column 27 and row 11 after both are made 0-based. isLetter() also accepts letters outside A
    // to Z, hence the range test.
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        const char16_t letter = reference[i].toUpper().unicode();
        // Testing the column before the next multiplication stops a long run of letters from
        // overflowing. It does not prove the result lies inside the sheet, since the last letter
        // can still carry it past the limit.
        if (letter < u'A' || letter > u'Z' || column > workbook_bounds::kMaxXmlColumns) {
            return std::nullopt;
        }
        column = column * 26 + (letter - u'A' + 1);
    }
    bool ok = false;
    const std::uint64_t row = reference.sliced(i).toULongLong(&ok);
    // Refuses "3" (no letters), "B" (no row), "B0" and "B+3". The size test must stand before
    // reference[i], which would otherwise read past the end.
    if (i == 0 || !ok || row == 0 || i == reference.size() || !reference[i].isDigit()) {
        return std::nullopt;
    }
    // Capping keeps a huge row huge: without it, row 4294967297 would be cut to 32 bits and land
    // on row 0.
    return std::pair{static_cast<std::uint32_t>(std::min<std::uint64_t>(row - 1, UINT32_MAX)),
                     static_cast<std::uint32_t>(column - 1)};
}

// The raw pieces of a <c> element, not yet interpreted. The optionals keep a missing <v> or <is>
// apart from an empty one.
struct CellContents {
    QString type;
    std::optional<QString> value;
    std::optional<QString> inlineString;
    bool formula = false;
};

CellContents readCellContents(XmlPartReader& xml) {
    CellContents contents;
    // Taken before the loop, which moves the reader from the cell's start element to its end.
    contents.type = xml.attributes().value(QLatin1String("t")).toString();
    const int depth = xml.depth();
    while (xml.nextInside(depth)) {
        if (xml.name() == u"v") {
            contents.value = xml.readText();
        } else if (xml.name() == u"f") {
            // Only the presence of <f> matters. The formula's text is skipped and the cached
            // result in <v> is the value.
            contents.formula = true;
            xml.skipElement();
        } else if (xml.name() == u"is") {
            contents.inlineString = readStringItem(xml);
        } else {
            xml.skipElement();
        }
    }
    return contents;
}

// Reads one worksheet part. Row numbers and cell references are optional in the format, so it
// tracks where the next unmarked row or cell belongs.
class SheetReader {
  public:
    SheetReader(XmlPartReader& xml, biff::CellSink& sink, const std::vector<QString>& strings,
                ReadBudget& budget)
        : xml_(xml), cells_(sink, xml, budget), strings_(strings) {}

    void read() {
        while (xml_.next()) {
            if (xml_.atStart() && xml_.name() == u"row") {
                startRow();
            } else if (xml_.atStart() && xml_.name() == u"c") {
                readCell();
            }
        }
    }

  private:
    void startRow() {
        const QStringView number = xml_.attributes().value(QLatin1String("r"));
        if (number.isEmpty()) {
            // A row without a number follows the one before: after r="5" (index 4) it gets index
            // 5, and the first of a sheet goes from -1 to 0.
            ++row_;
        } else {
            bool ok = false;
            const std::uint64_t value = number.toULongLong(&ok);
            // Numbers in the file are 1-based, so the limit itself is still a valid row.
            if (!ok || value == 0 || value > workbook_bounds::kMaxXmlRows) {
                xml_.fail(QStringLiteral("bad row number \"%1\"").arg(number));
            }
            row_ = static_cast<std::int64_t>(value) - 1;
        }
        nextColumn_ = 0;
    }

    void readCell() {
        // Used when the cell has no reference; one met before the first row element falls in row
        // 0.
        std::uint32_t row = static_cast<std::uint32_t>(std::max<std::int64_t>(row_, 0));
        std::uint32_t column = nextColumn_;
        const QStringView reference = xml_.attributes().value(QLatin1String("r"));
        if (!reference.isEmpty()) {
            const auto place = parseReference(reference);
            if (!place) {
                xml_.fail(QStringLiteral("bad cell reference \"%1\"").arg(reference));
            }
            // The reference overrides the row as well as the column, but leaves row_ alone, so it
            // does not move later cells without a reference to another row.
            std::tie(row, column) = *place;
        }
        // A cell without a reference goes right of the one before it: after "D2" (column 3) comes
        // column 4.
        nextColumn_ = column + 1;
        const CellContents contents = readCellContents(xml_);
        const auto [kind, text] = cellValue(contents);
        cells_.add(row, column, kind, text, contents.formula);
    }

    std::pair<biff::CellKind, QString> cellValue(const CellContents& contents) const {
        using biff::CellKind;
        const QString& type = contents.type;
        // Must stand before the test for a missing value, because an inline string is held in <is>
        // and has no <v>; the other order would make it Empty.
        if (type == u"inlineStr") {
            return {CellKind::Text, contents.inlineString.value_or(QString())};
        }
        // Cells that carry just a style have no <v>, so they are Empty whatever their type says.
        if (!contents.value) {
            return {CellKind::Empty, {}};
        }
        const QString& value = *contents.value;
        if (type == u"s") {
            bool ok = false;
            const qsizetype index = value.trimmed().toLongLong(&ok);
            // Indexes are 0-based. Without a string table the list is empty, so any reference into
            // it fails here.
            if (!ok || index < 0 || index >= static_cast<qsizetype>(strings_.size())) {
                xml_.fail(QStringLiteral("shared string %1 does not exist").arg(value));
            }
            return {CellKind::Text, strings_[static_cast<std::size_t>(index)]};
        }
        if (type == u"str") {
            // Strings from the table and inline ones were unescaped by readStringItem(); this text
            // comes straight from <v> and still needs it.
            return {CellKind::Text, unescapeString(value)};
        }
        if (type == u"b") {
            return {CellKind::Boolean, value.trimmed() == u"0" || value.trimmed() == u"false"
                                           ? QStringLiteral("0")
                                           : QStringLiteral("1")};
        }
        if (type == u"e") {
            return {CellKind::Error, value.trimmed()};
        }
        if (type == u"d") {
            // An ISO date becomes a day number, the same form a date stored as a plain number has,
            // so the sink sees no difference between the two.
            const std::optional<double> day = dayNumber(value.trimmed());
            if (!day) {
                xml_.fail(QStringLiteral("bad date \"%1\"").arg(value));
            }
            return {CellKind::Number, biff::numberText(*day)};
        }
        // A missing type means a number, like "n". Any other word is refused instead of being read
        // as a number.
        if (!type.isEmpty() && type != u"n") {
            xml_.fail(QStringLiteral("unknown cell type \"%1\"").arg(type));
        }
        const std::optional<QString> number = numberCellText(value);
        if (!number) {
            xml_.fail(QStringLiteral("bad number \"%1\"").arg(value));
        }
        return {CellKind::Number, *number};
    }

    XmlPartReader& xml_;
    SheetBuilder cells_;
    // Held by reference, so the vector must outlive this reader; in decodeWorkbook() it outlives
    // the loop over the sheets.
    const std::vector<QString>& strings_;
    std::int64_t row_ = -1;
    std::uint32_t nextColumn_ = 0;
};

}  // namespace

void decodeWorkbook(const ZipContainer& zip, const std::optional<QString>& onlySheet,
                    ReadBudget& budget, biff::CellSink& sink) {
    const QHash<QString, Relationship> relationships = readRelationships(zip);
    const std::vector<SheetEntry> sheets = readSheetList(zip, onlySheet, budget, sink);

    std::vector<QString> strings;
    for (const Relationship& relationship : relationships) {
        // The string table is found by its type, not by a fixed file name. It is not read when no
        // sheet is to be decoded, for instance when `onlySheet` matches nothing.
        if (hasType(relationship, u"sharedStrings") && !sheets.empty()) {
            strings = readSharedStrings(zip, relationship.part, budget);
        }
    }

    for (const SheetEntry& entry : sheets) {
        const auto relationship = relationships.constFind(entry.relationshipId);
        if (relationship == relationships.cend()) {
            throw WorkbookFormatError(
                QStringLiteral("%1: sheet \"%2\" names the relationship \"%3\", which %4 lacks")
                    .arg(kWorkbookPart, entry.name, entry.relationshipId, kRelationshipsPart));
        }
        // Such a sheet has been listed by readSheetList() but is not started, so the sink can know
        // a name for which no startSheet() follows.
        if (!hasType(*relationship, u"worksheet")) {
            continue;  // a chart or dialog sheet
        }
        // Called before the cells are read, so that those the reader adds belong to this sheet.
        sink.startSheet(entry.name);
        XmlPartReader xml(zip.read(relationship->part, workbook_bounds::kMaxPartBytes),
                          relationship->part);
        SheetReader(xml, sink, strings, budget).read();
    }
}

}  // namespace ooxml
