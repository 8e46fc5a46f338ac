/*
 * Writes each message to standard error and flushes it before a modal box blocks the caller until
 * it is closed.
 */
#include "ui/message_box_error_display.h"

#include <QMessageBox>
#include <QTimer>

#include <cstdio>

void MessageBoxErrorDisplay::showError(const QString& caption, const QString& text) {
    std::fprintf(stderr, "quorvanta: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (!unattended_) {
        QMessageBox::critical(nullptr, caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    // Armed before exec(), whose event loop fires it; with the box as context, an earlier close
    // cancels it.
    QTimer::singleShot(unattended_->closeAfter, &box, &QMessageBox::accept);
    box.exec();
}

void MessageBoxErrorDisplay::showWarning(const QString& caption, const QString& text) {
    std::fprintf(stderr, "quorvanta: warning: %s\n", qPrintable(text));
    std::fflush(stderr);
    QMessageBox::warning(nullptr, caption, text);
}
