/*
 * Lists the cells of a workbook on standard output, as aligned text or as one JSON document. The
 * workbook is read once and reduced by listedSheets to the cells that have a text, and both output
 * forms are built from that reduced list. The chosen output is built as a whole before it is
 * written, so a StationError while reading leaves standard output empty and goes to standard error
 * with exit code 1.
 */
#include "config/cell_listing.h"

#include "config/command_output.h"
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// A text longer than this is shown with its middle left out.
constexpr qsizetype kLongestShownText = 80;

// Column letters count in base 26 without a zero digit, hence the 1 taken off before each
// remainder and division. Column 27 starts with rest = 28: 27 % 26 gives B, then rest = 27 / 26 =
// 1 gives A, so the result is "AB".
QString columnLetters(std::uint32_t column) {
    QString letters;
    for (std::uint32_t rest = column + 1; rest > 0; rest = (rest - 1) / 26) {
        letters.prepend(QLatin1Char(static_cast<char>('A' + (rest - 1) % 26)));
    }
    return letters;
}

QString address(const biff::Cell& cell) {
    // Rows and columns are stored from 0, while the address counts rows from 1: row 0, column 27
    // is "AB1".
    return columnLetters(cell.column) + QString::number(cell.row + 1);
}

QString kindName(biff::CellKind kind) {
    switch (kind) {
        case biff::CellKind::Text:
            return QStringLiteral("text");
        case biff::CellKind::Number:
            return QStringLiteral("number");
        case biff::CellKind::Boolean:
            return QStringLiteral("boolean");
        case biff::CellKind::Error:
            return QStringLiteral("error");
        case biff::CellKind::Empty:
            break;
    }
    return QStringLiteral("empty");
}

// The first and last characters of a long text around an ellipsis, never splitting a character
// that takes two UTF-16 units.
QString shortened(const QString& text) {
    if (text.size() <= kLongestShownText) {
        return text;
    }
    // 39 leading units, the ellipsis and 40 trailing units make 80. A surrogate pair cut at either
    // edge loses its remaining half as well, which makes the result one unit shorter for each such
    // edge.
    qsizetype head = kLongestShownText / 2 - 1;
    qsizetype tail = kLongestShownText / 2;
    if (text[head - 1].isHighSurrogate()) {
        --head;
    }
    if (text[text.size() - tail].isLowSurrogate()) {
        --tail;
    }
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

struct ListedSheet {
    QString name;
    std::vector<biff::Cell> cells;
};

// The cells that give a text: an empty cell, a text cell holding the empty text and a formula
// whose result is the empty text are left out.
std::vector<ListedSheet> listedSheets(const biff::Workbook& workbook) {
    std::vector<ListedSheet> sheets;
    for (const biff::Worksheet& sheet : workbook.worksheets) {
        std::vector<biff::Cell> cells = sheetCells(sheet);
        std::erase_if(cells, [](const biff::Cell& cell) { return cell.text.isEmpty(); });
        // A sheet whose cells were all removed is still added, so its name appears in the listing
        // with no cells under it.
        sheets.push_back({sheet.name, std::move(cells)});
    }
    return sheets;
}

QString readableText(const std::vector<ListedSheet>& sheets) {
    QString text;
    for (const ListedSheet& sheet : sheets) {
        text += QStringLiteral("Sheet \"%1\"\n").arg(terminalText(sheet.name));
        qsizetype addressWidth = 0;
        qsizetype kindWidth = 0;
        // Holds the address and kind of each cell at the same index as in sheet.cells. A first
        // pass fills it and finds the widest entries, and the second pass pads to them, so widths
        // are set for each sheet separately.
        std::vector<std::pair<QString, QString>> columns;
        for (const biff::Cell& cell : sheet.cells) {
            columns.emplace_back(
                address(cell),
                kindName(cell.kind) + (cell.formula ? QStringLiteral(" formula") : QString()));
            addressWidth = std::max(addressWidth, columns.back().first.size());
            kindWidth = std::max(kindWidth, columns.back().second.size());
        }
        for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
            // The text is shortened before it is escaped, so an escape such as \x09 is never cut
            // in two, though the printed text can then be longer than 80 characters.
            text += columns[i].first.leftJustified(addressWidth + 2) +
                    columns[i].second.leftJustified(kindWidth + 2) +
                    terminalText(shortened(sheet.cells[i].text)) + QLatin1Char('\n');
        }
    }
    return text;
}

// Joins the members in the order given. Names are quoted here, but each value must already be JSON
// text, since it is inserted as it is; that is how arrays and nested objects are passed in.
QString jsonMembers(std::initializer_list<std::pair<const char*, QString>> members) {
    QStringList fields;
    for (const auto& [name, value] : members) {
        fields << jsonText(QString::fromLatin1(name)) + QLatin1Char(':') + value;
    }
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Unlike the readable form, this gives cell texts in full and leaves escaping to jsonText. Row and
// column count from 0 beside the A1 address: "AB1" has row 0 and column 27.
QString jsonDocument(const QString& path, const std::vector<ListedSheet>& sheets) {
    QStringList sheetTexts;
    for (const ListedSheet& sheet : sheets) {
        QStringList cells;
        for (const biff::Cell& cell : sheet.cells) {
            cells << jsonMembers({{"cell", jsonText(address(cell))},
                                  {"row", QString::number(cell.row)},
                                  {"column", QString::number(cell.column)},
                                  {"kind", jsonText(kindName(cell.kind))},
                                  {"formula", jsonText(cell.formula)},
                                  {"text", jsonText(cell.text)}});
        }
        sheetTexts << jsonMembers(
            {{"name", jsonText(sheet.name)},
             {"cells", QLatin1Char('[') + cells.join(QLatin1Char(',')) + QLatin1Char(']')}});
    }
    return jsonMembers({{"workbook", jsonText(path)},
                        {"sheets", QLatin1Char('[') + sheetTexts.join(QLatin1Char(',')) +
                                       QLatin1Char(']')}}) +
           QLatin1Char('\n');
}

}  // namespace

int runCellListing(const QString& path, const std::optional<QString>& sheet, bool json) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        const biff::Workbook workbook = readWorkbookFile(path, sheet);
        // A named sheet that is missing shows up as an empty list, and the throw is caught below
        // like a reading error. Without a name, a workbook with no worksheets is a valid, empty
        // listing.
        if (sheet && workbook.worksheets.empty()) {
            throw sheetNotFound(*sheet, path);
        }
        const std::vector<ListedSheet> sheets = listedSheets(workbook);
        out << (json ? jsonDocument(path, sheets) : readableText(sheets));
        return 0;
    } catch (const StationError& error) {
        err << startErrorText(error, path) << '\n';
        return 1;
    }
}
