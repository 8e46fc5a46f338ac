#pragma once

#include <QString>

// Shows the text of an unhandled station error to the operator, in a message titled `caption`;
// and a warning, of trouble the station runs on through.
class ErrorDisplay {
  public:
    virtual ~ErrorDisplay() = default;

    virtual void showError(const QString& caption, const QString& text) = 0;
    virtual void showWarning(const QString& caption, const QString& text) = 0;
};
