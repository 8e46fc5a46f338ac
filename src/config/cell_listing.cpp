#include "config/cell_listing.h"

#include "config/command_output.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "config/workbook_file.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <QTextStream>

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

QString jsonMembers(std::initializer_list<std::pair<const char*, QString>> members) {
    QStringList fields;
    for (const auto& [name, value] : members) {
        fields << jsonText(QString::fromLatin1(name)) + QLatin1Char(':') + value;
    }
    return fields.join(QLatin1Char(','));
}

// Prints each sheet and each cell that gives a text as the decoder hands it over, so that memory
// does not grow with the cells; an empty cell, a text cell holding the empty text and a formula
// whose result is the empty text are left out. Cells come in the file's order, which is
// row-major in the files spreadsheet programs write.
class CellPrinter : public biff::CellSink {
  public:
    CellPrinter(QTextStream& out, const QString& path, bool json)
        : out_(out), path_(path), json_(json) {}

    void startSheet(const QString& name) override {
        if (json_) {
            startDocument();
            out_ << (sheets_ > 0 ? "]}," : "") << '{' << jsonMembers({{"name", jsonText(name)}})
                 << ",\"cells\":[";
        } else {
            out_ << QStringLiteral("Sheet \"%1\"\n").arg(paths::escapedText(name));
        }
        ++sheets_;
        cellsInSheet_ = 0;
    }

    void addCell(biff::Cell cell) override {
        if (cell.text.isEmpty()) {
            return;
        }
        const QString kind =
            kindName(cell.kind) + (cell.formula ? QStringLiteral(" formula") : QString());
        if (json_) {
            out_ << (cellsInSheet_ > 0 ? "," : "") << '{'
                 << jsonMembers({{"cell", jsonText(address(cell))},
                                 {"row", QString::number(cell.row)},
                                 {"column", QString::number(cell.column)},
                                 {"kind", jsonText(kindName(cell.kind))},
                                 {"formula", jsonText(cell.formula)},
                                 {"text", jsonText(cell.text)}})
                 << '}';
        } else {
            out_ << address(cell).leftJustified(kAddressWidth) << ' '
                 << kind.leftJustified(kKindWidth) << ' '
                 << paths::escapedText(shortened(cell.text)) << '\n';
        }
        ++cellsInSheet_;
    }

    int sheets() const { return sheets_; }

    void finish() {
        if (json_) {
            startDocument();
            out_ << (sheets_ > 0 ? "]}" : "") << "]}\n";
        }
    }

  private:
    // "AA1000", and "boolean formula".
    static constexpr int kAddressWidth = 7;
    static constexpr int kKindWidth = 15;

    void startDocument() {
        if (!started_) {
            out_ << '{' << jsonMembers({{"workbook", jsonText(path_)}}) << ",\"sheets\":[";
            started_ = true;
        }
    }

    QTextStream& out_;
    QString path_;
    bool json_;
    bool started_ = false;
    int sheets_ = 0;
    int cellsInSheet_ = 0;
};

// The process name as Start reads it must name the report file, so that --cells refuses what
// Start refuses for it; a workbook without one (no sheet I-O, no such column, no data row) is
// listed all the same.
void checkProcessNameOf(const QString& path) {
    FileWorkbookCursor cursor;
    cursor.setFile(path);
    cursor.setTable(kStationTable);
    QString name;
    try {
        selectProcessNameColumn(cursor);
        name = cursor.cellText();
    } catch (const StationError& error) {
        const ErrorKind kind = error.kind();
        if (kind == ErrorKind::SheetNotFound || kind == ErrorKind::ColumnNotFound ||
            kind == ErrorKind::NoCurrentRecord) {
            return;
        }
        throw;
    }
    paths::checkProcessName(name);
}

}  // namespace

int runCellListing(const QString& path, const std::optional<QString>& sheet, bool json) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        checkProcessNameOf(path);
        const WorkbookFileBytes file = readWorkbookBytes(path);
        CellPrinter printer(out, path, json);
        decodeWorkbookFile(file.bytes, file.file, sheet, printer);
        if (sheet && printer.sheets() == 0) {
            throw sheetNotFound(*sheet, path);
        }
        printer.finish();
        return 0;
    } catch (const StationError& error) {
        out.flush();
        err << startErrorText(error, path) << '\n';
        return 1;
    }
}
