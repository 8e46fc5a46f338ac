#pragma once

#include <QString>

#include <concepts>
#include <ostream>
#include <string>

// Lets test failures print texts and traces readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// A table's row prints as its name, in failure messages and in the names ctest lists. Test files
// keep their rows in an unnamed namespace, so they bring this in with `using ::PrintTo;`.
template <typename Row>
requires requires(const Row& row) {
    { row.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Names each instantiation of a table's test after its row.
struct RowName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};
