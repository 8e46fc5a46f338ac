/*
 * Drives real modal message boxes with nobody at the keyboard. Showing a box blocks until it
 * closes, so each test starts a timer first; its slot runs inside the box's own event loop, where
 * it reads the box and, unless the box has a time limit, accepts it. The unattended test only
 * watches and leaves the closing to the display. Text written to standard error is captured around
 * the call.
 */
#include "ui/message_box_error_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace {

struct ShownBox {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// What `show` puts in its message box, which is then dismissed as the operator would.
ShownBox dismissedBox(const std::function<void()>& show) {
    ShownBox shown;
    QTimer dismisser;
    // The values are copied out before accept(), which ends the modal loop and lets the shown call
    // return. Until a box is up there is no active modal widget, so the cast gives null and the
    // tick does nothing.
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = {box->icon(), box->windowTitle(), box->text()};
            box->accept();
        }
    });
    dismisser.start(10);
    show();
    return shown;
}

}  // namespace

TEST(MessageBoxErrorDisplayTest, ShowsTheTextUnderTheWindowCaptionUntilDismissed) {
    const ShownBox shown = dismissedBox([] {
        MessageBoxErrorDisplay().showError(QStringLiteral("Насосная станция"),
                                           QStringLiteral("File not found: c:\\Quorvanta\\x.ico"));
    });

    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.title, QStringLiteral("Насосная станция"));
    EXPECT_EQ(shown.text, QStringLiteral("File not found: c:\\Quorvanta\\x.ico"));
}

TEST(MessageBoxErrorDisplayTest, UnattendedTheErrorGoesToStandardErrorAndTheBoxClosesByItself) {
    using namespace std::chrono_literals;
    QString shownText;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shownText = box->text();
        }
    });
    // Ticks of 5 ms against a limit of 100 ms give the watcher several looks at the box before it
    // closes.
    watcher.start(5);

    testing::internal::CaptureStderr();
    MessageBoxErrorDisplay(MessageBoxErrorDisplay::Unattended{100ms})
        .showError(QStringLiteral("Pumping station"),
                   QStringLiteral("Invalid picture: c:\\Quorvanta\\Pic\\QV3.ico"));
    const std::string written = testing::internal::GetCapturedStderr();

    // Compares the first line alone. Without a newline find() gives npos, adding 1 wraps to 0, and
    // the empty result fails the comparison.
    EXPECT_EQ(written.substr(0, written.find('\n') + 1),
              "quorvanta: Invalid picture: c:\\Quorvanta\\Pic\\QV3.ico\n");
    EXPECT_EQ(shownText, QStringLiteral("Invalid picture: c:\\Quorvanta\\Pic\\QV3.ico"))
        << "shown before it closed";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// An editor that cannot be started is trouble the station runs on through: a warning box, not
// the critical one that ends it, and the same text on stderr for the journal.
TEST(MessageBoxErrorDisplayTest, AWarningIsAWarningBox) {
    const QString text =
        QStringLiteral("Cannot start the editor: Vim (no terminal): set QUORVANTA_EDITOR");
    testing::internal::CaptureStderr();
    const ShownBox shown = dismissedBox(
        [&] { MessageBoxErrorDisplay().showWarning(QStringLiteral("Pumping station"), text); });
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(shown.text, text);
    EXPECT_EQ(written.substr(0, written.find('\n') + 1),
              "quorvanta: warning: " + text.toStdString() + "\n");
}
