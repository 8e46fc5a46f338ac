/*
 * Pins down how cell texts become whole numbers and flags, and how numbers become cell texts
 * again. A conversion either returns a value or throws a StationError, so outcomeOf folds both
 * results into one comparable Outcome, and one table can list what toWholeNumber and equalsOne
 * give for the same text. A second table fixes the wording of the thrown messages. The last test
 * sends the output of numberText back through parseNumber.
 */
#include "config/biff_decoder.h"
#include "config/cell_conversions.h"
#include "platform/station_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The messages test spells out this column and row literally, so a change here must be repeated in
// its expected strings.
const CellPlace kPlace{QStringLiteral("Win text"), 4};

// The outcome of a conversion: its value, or the error kind it throws.
template <typename T>
struct Outcome {
    std::optional<T> value;
    // outcomeOf sets exactly one of the two members, and PrintTo relies on it by dereferencing
    // error whenever value is empty.
    std::optional<ErrorKind> error;
    bool operator==(const Outcome&) const = default;
};

// T appears only in the return type, so callers must name it. Exceptions other than StationError
// pass through and fail the test.
template <typename T, typename Convert>
Outcome<T> outcomeOf(Convert convert, const QString& text) {
    try {
        return {convert(text, kPlace), std::nullopt};
    } catch (const StationError& error) {
        return {std::nullopt, error.kind()};
    }
}

void PrintTo(const Outcome<Integer>& o, std::ostream* os) {
    *os << (o.value ? "value " + std::to_string(*o.value)
                    : "error " + errorKindText(*o.error).toStdString());
}
void PrintTo(const Outcome<bool>& o, std::ostream* os) {
    *os << (o.value ? (*o.value ? "true" : "false")
                    : "error " + errorKindText(*o.error).toStdString());
}

constexpr auto kMismatch = ErrorKind::TypeMismatch;
constexpr auto kOverflow = ErrorKind::Overflow;

// toWholeNumber rounds halves to the even neighbour, so 1.5 and 2.5 both give 2, and its range
// applies to the rounded value: -32768.5 becomes -32768 and passes, while 32767.5 becomes 32768
// and overflows. equalsOne compares without rounding, so 0.9999999999 gives 1 in one column and
// false in the other.
TEST(ConversionsTest, WholeNumberAndEqualsOne) {
    const struct {
        const char* text;
        Outcome<Integer> whole;
        Outcome<bool> one;
    } cases[] = {
        {"1", {1, {}}, {true, {}}},
        {"1.0", {1, {}}, {true, {}}},
        {"0", {0, {}}, {false, {}}},
        {"2", {2, {}}, {false, {}}},
        {"-1", {-1, {}}, {false, {}}},
        {"0.5", {0, {}}, {false, {}}},
        {"1.5", {2, {}}, {false, {}}},
        {"2.5", {2, {}}, {false, {}}},
        {"3.5", {4, {}}, {false, {}}},
        {"-2.5", {-2, {}}, {false, {}}},
        {"1.4", {1, {}}, {false, {}}},
        {"0.9999999999", {1, {}}, {false, {}}},
        {" 7 ", {7, {}}, {false, {}}},
        {"+3", {3, {}}, {false, {}}},
        {".5", {0, {}}, {false, {}}},
        {"1e1", {10, {}}, {false, {}}},
        {"9600", {9600, {}}, {false, {}}},
        {"19200", {19200, {}}, {false, {}}},
        {"32767", {32767, {}}, {false, {}}},
        {"32767.5", {{}, kOverflow}, {false, {}}},
        {"-32768", {-32768, {}}, {false, {}}},
        {"-32768.5", {-32768, {}}, {false, {}}},
        {"-32769", {{}, kOverflow}, {false, {}}},
        {"38400", {{}, kOverflow}, {false, {}}},
        {"1e400", {{}, kOverflow}, {false, {}}},
        {"1e-400", {0, {}}, {false, {}}},
        {"", {{}, kMismatch}, {{}, kMismatch}},
        {"   ", {{}, kMismatch}, {{}, kMismatch}},
        {"yes", {{}, kMismatch}, {{}, kMismatch}},
        {"1,5", {{}, kMismatch}, {{}, kMismatch}},
        {"1 2", {{}, kMismatch}, {{}, kMismatch}},
        {"0x10", {{}, kMismatch}, {{}, kMismatch}},
        {"+-1", {{}, kMismatch}, {{}, kMismatch}},
        {"inf", {{}, kMismatch}, {{}, kMismatch}},
        {"nan", {{}, kMismatch}, {{}, kMismatch}},
        {"#DIV/0!", {{}, kMismatch}, {{}, kMismatch}},
        {"１", {{}, kMismatch}, {{}, kMismatch}},  // a full-width digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(outcomeOf<Integer>(toWholeNumber, text), c.whole);
        EXPECT_EQ(outcomeOf<bool>(equalsOne, text), c.one);
    }
}

TEST(ConversionsTest, MessagesNameThePlaceAndTheText) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", R"(Type mismatch: column "Win text", data row 4: empty cell)"},
        {"on", R"(Type mismatch: column "Win text", data row 4: "on" is not a number)"},
        {"38400", R"(Overflow: column "Win text", data row 4: 38400)"},
    };
    for (const auto& c : cases) {
        try {
            toWholeNumber(QString::fromUtf8(c.text), kPlace);
            // Reached only when the conversion returns, so a text that converts cannot pass with
            // its message unchecked.
            ADD_FAILURE() << c.text << " converted";
        } catch (const StationError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
        }
    }
}

// Cell texts of numbers are plain decimal, shortest round trip, and read back exactly.
TEST(ConversionsTest, NumberTextsReadBack) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1"},
        {9600, "9600"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1000000000, "1000000000"},
        {-3, "-3"},
        {-0.0, "0"},
        {1.0 / 3, "0.3333333333333333"},
        {1e21, "1000000000000000000000"},
        {1.5e-7, "0.00000015"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = biff::numberText(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // Negative zero is written as "0" and loses its sign in the text, so plain 0.0 is expected
        // back.
        EXPECT_EQ(parseNumber(text), c.value == 0 ? 0.0 : c.value);
    }
    // In plain decimal these run to some 300 characters or more, so only the round trip is
    // checked, not the text.
    const double extremes[] = {std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::denorm_min(), -1e-300};
    for (const double value : extremes) {
        EXPECT_EQ(parseNumber(biff::numberText(value)), value);
    }
}

}  // namespace
