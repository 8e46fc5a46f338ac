#pragma once

#include "config/biff_decoder.h"

#include <QString>

#include <cstdint>
#include <optional>

class ReadBudget;
class XmlPartReader;

// Hands the cells of a sheet read from an XML workbook to the sink, in the same form as the Excel
// 97 decoder gives them: the same kinds, and the same cell text for the same value. Each cell and
// its text are counted against the read's budget.
class SheetBuilder {
  public:
    SheetBuilder(biff::CellSink& sink, const XmlPartReader& reader, ReadBudget& budget)
        : sink_(sink), reader_(reader), budget_(budget) {}

    // Fails when the cell lies outside the sheet size.
    void add(std::uint32_t row, std::uint32_t column, biff::CellKind kind, QString text,
             bool formula);

  private:
    biff::CellSink& sink_;
    const XmlPartReader& reader_;
    ReadBudget& budget_;
};

// The cell text of a number written as a decimal ("9600", "1.5E-3"), as the Excel 97 decoder
// writes it; nullopt when it is no finite number.
std::optional<QString> numberCellText(QStringView written);

// The day number of an ISO date or date and time ("2026-12-18", "2026-12-18T06:00:00"), counted
// from 1899-12-30 as spreadsheets store dates; nullopt when it is no such date.
std::optional<double> dayNumber(const QString& isoDateTime);

// Whether a formula's text result is one of the error values ("#DIV/0!", "#N/A", ...).
bool isErrorValue(const QString& text);
