#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <cstdint>
#include <optional>

class XmlPartReader;

// What one decode of an XML workbook has taken so far, against the bounds on cells and texts of
// workbook_bounds.h; a bound exceeded fails at the reader's place.
class DecodeBudget {
  public:
    void takeCell(const XmlPartReader& reader);
    // Every text counts one more than its characters: even an empty one costs its keeping.
    void takeText(const QString& text, const XmlPartReader& reader);

  private:
    std::int64_t cells_ = 0;
    std::int64_t textCharacters_ = 0;
};

// The cells of a sheet read from an XML workbook, in the same form as the Excel 97 decoder gives
// them: the same kinds, and the same cell text for the same value.
class SheetBuilder {
  public:
    SheetBuilder(biff::Worksheet& sheet, const XmlPartReader& reader, DecodeBudget& budget)
        : sheet_(sheet), reader_(reader), budget_(budget) {}

    // Fails when the cell lies outside the sheet size or the workbook holds too many cells.
    void add(std::uint32_t row, std::uint32_t column, biff::CellKind kind, QString text,
             bool formula);

  private:
    biff::Worksheet& sheet_;
    const XmlPartReader& reader_;
    DecodeBudget& budget_;
};

// The cell text of a number written as a decimal ("9600", "1.5E-3"), as the Excel 97 decoder
// writes it; nullopt when it is no finite number.
std::optional<QString> numberCellText(QStringView written);

// The day number of an ISO date or date and time ("2026-12-18", "2026-12-18T06:00:00"), counted
// from 1899-12-30 as spreadsheets store dates; nullopt when it is no such date.
std::optional<double> dayNumber(const QString& isoDateTime);

// Whether a formula's text result is one of the error values ("#DIV/0!", "#N/A", ...).
bool isErrorValue(const QString& text);
