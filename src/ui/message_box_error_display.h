#pragma once

#include "ui/error_display.h"

#include <chrono>
#include <optional>

// Shows the error in a modal message box, the one dialog the station has, and on standard error
// for the journal. Unattended, the box closes by itself, so that the program ends and can be
// started again.
class MessageBoxErrorDisplay : public ErrorDisplay {
  public:
    struct Unattended {
        std::chrono::milliseconds closeAfter{30000};
    };

    MessageBoxErrorDisplay() = default;
    explicit MessageBoxErrorDisplay(Unattended unattended) : unattended_(unattended) {}

    void showError(const QString& caption, const QString& text) override;
    // A warning box, not the critical one of an error that ends the station; on stderr too.
    void showWarning(const QString& caption, const QString& text) override;

  private:
    std::optional<Unattended> unattended_;
};
