#pragma once

#include "ui/error_display.h"

// Shows the error in a modal message box, the one dialog the station has.
class MessageBoxErrorDisplay : public ErrorDisplay {
  public:
    void showError(const QString& caption, const QString& text) override;
};
