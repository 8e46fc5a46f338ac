#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class ReadBudget;

// A decoder of the BIFF8 records of a workbook's "Workbook" stream. It reads untrusted bytes:
// every length is checked, and anything it cannot make sense of is a BiffDecodeError.
namespace biff {

enum class CellKind { Empty, Text, Number, Boolean, Error };

struct Cell {
    // Current spreadsheet programs' sheets have more rows than BIFF8's 65,536.
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    CellKind kind = CellKind::Empty;
    // The cell as the workbook cursor gives it: text unchanged, numbers in plain decimal form,
    // booleans 1 or 0, errors their own text ("#DIV/0!"), empty cells empty.
    QString text;
    // True for a formula cell; its kind and text are those of the cached result.
    bool formula = false;
};

struct Worksheet {
    QString name;
    // In stream order; a later record for the same cell replaces an earlier one.
    std::vector<Cell> cells;
};

struct Workbook {
    // The CODEPAGE record's value (1200 for UTF-16); BIFF8 strings are UTF-16 whatever it says.
    std::uint16_t codePage = 0;
    // The worksheets in workbook order; chart and macro sheets are left out.
    std::vector<Worksheet> worksheets;
};

// Where a decoder hands each cell as it reads it, sheet after sheet, so that what is read need
// not be kept.
class CellSink {
  public:
    virtual ~CellSink() = default;
    // Each name of a worksheet the workbook lists, once, whether or not it is decoded.
    virtual void listSheet(const QString& name) { static_cast<void>(name); }
    virtual void startSheet(const QString& name) = 0;
    virtual void addCell(Cell cell) = 0;
};

// The sink that keeps every sheet and cell.
class WorkbookCollector : public CellSink {
  public:
    void startSheet(const QString& name) override { workbook.worksheets.push_back({name, {}}); }
    void addCell(Cell cell) override {
        workbook.worksheets.back().cells.push_back(std::move(cell));
    }

    Workbook workbook;
};

enum class DecodeProblem {
    // Records that contradict themselves or the stream: "damaged: ...".
    Damaged,
    // A cell beyond Excel 97's sheet: "too large: ...".
    TooLarge,
    // Not a BIFF8 workbook we may read: an older format, or password-protected.
    Foreign,
};

class BiffDecodeError : public std::runtime_error {
  public:
    BiffDecodeError(const QString& what, qsizetype offset,
                    DecodeProblem problem = DecodeProblem::Damaged);
    qsizetype offset() const { return offset_; }
    DecodeProblem problem() const { return problem_; }

  private:
    qsizetype offset_;
    DecodeProblem problem_;
};

// Decodes a Workbook stream into `sink`: every worksheet, or only the one named `onlySheet`
// (ignoring case). Of several sheets with one name (ignoring case) the first is decoded, once.
// Throws BiffDecodeError for a stream that is not BIFF8 (an older BIFF version included), is
// password-protected or is damaged, and WorkbookTooLarge when `budget` runs out. Returns the
// CODEPAGE record's value.
std::uint16_t decodeWorkbook(QByteArrayView stream, const std::optional<QString>& onlySheet,
                             ReadBudget& budget, CellSink& sink);

// The same, kept whole, with a budget of its own.
Workbook decodeWorkbook(QByteArrayView stream,
                        const std::optional<QString>& onlySheet = std::nullopt);

// The text of a number: plain decimal with '.', no exponent, the shortest form that reads back
// as the same double (1, 9600, 0.5, 0.1, 1000000000, -3).
QString numberText(double value);

// The text of an error code of a BOOLERR or FORMULA record ("#DIV/0!", "#N/A", ...).
QString errorText(std::uint8_t code);

}  // namespace biff
