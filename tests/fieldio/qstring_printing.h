#pragma once

#include <QString>

#include <ostream>

// GoogleTest shows a QString that differs as text, not as a list of characters.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
