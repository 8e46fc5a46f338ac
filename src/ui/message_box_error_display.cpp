#include "ui/message_box_error_display.h"

#include <QMessageBox>

void MessageBoxErrorDisplay::showError(const QString& caption, const QString& text) {
    QMessageBox::critical(nullptr, caption, text);
}
