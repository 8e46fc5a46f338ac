#pragma once

#include <QString>

// Shows the text of an unhandled station error to the operator, in a message titled `caption`.
class ErrorDisplay {
  public:
    virtual ~ErrorDisplay() = default;

    virtual void showError(const QString& caption, const QString& text) = 0;
};
