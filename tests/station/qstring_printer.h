#pragma once

#include <QString>

#include <ostream>

// Lets test failures print texts and traces readably.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
