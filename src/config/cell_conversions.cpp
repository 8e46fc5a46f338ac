/*
 * Turns the text of a cell into a whole number or a yes/no value, or throws a StationError that
 * names the column and data row. Both conversions go through requireNumber, which tells an empty
 * cell from a non-numeric one, and so through parseNumber. Only parseNumber reports failure by
 * returning nothing instead of throwing.
 */
#include "config/cell_conversions.h"

#include "platform/station_error.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Rounds to the nearest whole number, a half to the even one, whatever the rounding mode.
double roundHalfToEven(double value) {
    // floor makes the fraction non-negative for negative values too: -2.5 gives below = -3 and
    // fraction 0.5, and as -3 is odd the result is -2. Likewise 2.5 gives 2 and 3.5 gives 4.
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) {
        return below + 1;
    }
    if (fraction < 0.5) {
        return below;
    }
    return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

// The value of a text that from_chars found out of range: infinity or zero with its sign as
// strtod in the C locale gives them.
double outOfRangeValue(const QByteArray& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text.constData(), nullptr, cLocale);
}

double requireNumber(const QString& cellText, const CellPlace& place) {
    const std::optional<double> number = parseNumber(cellText);
    if (number) {
        return *number;
    }
    if (cellText.isEmpty()) {
        throw StationError(ErrorKind::TypeMismatch,
                           place.describe() + QStringLiteral(": empty cell"));
    }
    throw StationError(ErrorKind::TypeMismatch,
                       place.describe() + QStringLiteral(": \"%1\" is not a number").arg(cellText));
}

}  // namespace

QString CellPlace::describe() const {
    return QStringLiteral("column \"%1\", data row %2").arg(column).arg(dataRow);
}

std::optional<double> parseNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
    }
    const QByteArray ascii = trimmed.toLatin1();
    std::string_view rest(ascii.constData(), static_cast<std::size_t>(ascii.size()));
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars would accept "inf" and "nan", so the first character must be a digit or a point.
    // This also refuses a second sign, as in "+-5".
    if (rest.empty() || !(isDigit(rest.front()) || rest.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const std::from_chars_result parsed =
        std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    // A number followed by anything else is refused: "1,5" stops at the comma.
    if (parsed.ptr != rest.data() + rest.size()) {
        return std::nullopt;
    }
    if (parsed.ec == std::errc::result_out_of_range) {
        value = outOfRangeValue(QByteArray(rest.data(), static_cast<qsizetype>(rest.size())));
    } else if (parsed.ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

Integer toWholeNumber(const QString& cellText, const CellPlace& place) {
    const double rounded = roundHalfToEven(requireNumber(cellText, place));
    // The range is tested after rounding, so 32767.5 becomes 32768 and overflows while -32768.5
    // becomes -32768 and passes. An infinity from "1e400" fails here too, as Overflow.
    if (!(rounded >= std::numeric_limits<Integer>::min() &&
          rounded <= std::numeric_limits<Integer>::max())) {
        throw StationError(ErrorKind::Overflow, place.describe() + QStringLiteral(": ") + cellText);
    }
    return static_cast<Integer>(rounded);
}

bool equalsOne(const QString& cellText, const CellPlace& place) {
    return requireNumber(cellText, place) == 1.0;
}
