#pragma once

#include <QString>

#include <stdexcept>

// What is wrong inside a zip-based workbook, as a text for the operator ("xl/workbook.xml: line 3:
// ..."). The caller adds the file and the format.
class WorkbookFormatError : public std::runtime_error {
  public:
    explicit WorkbookFormatError(const QString& what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};
