#pragma once

#include "model/station_state.h"

#include <QString>

#include <optional>

// The conversions start-up applies to cell texts. Numbers are read with '.' as the decimal
// separator, whatever the locale, as the cursor writes them.

// Where a cell is, for error messages: `column "Baudrate", data row 0`.
struct CellPlace {
    QString column;
    int dataRow = 0;

    QString describe() const;
};

// A decimal number with optional sign, fraction and exponent, blanks around it allowed; nullopt
// for anything else (the empty text, "1,5", "inf", "#DIV/0!").
std::optional<double> parseNumber(const QString& text);

// Rounded to the nearest whole number, a half to the even one. Throws StationError: Type mismatch
// for an empty or non-numeric text, Overflow outside -32768..32767.
Integer toWholeNumber(const QString& cellText, const CellPlace& place);

// True exactly when the text is a number equal to 1. Type mismatch as for toWholeNumber.
bool equalsOne(const QString& cellText, const CellPlace& place);
