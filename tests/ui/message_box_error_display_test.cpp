#include "ui/message_box_error_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

TEST(MessageBoxErrorDisplayTest, ShowsTheTextUnderTheWindowCaptionUntilDismissed) {
    QString title;
    QString text;
    QTimer dismisser;
    QObject::connect(&dismisser, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    dismisser.start(10);

    MessageBoxErrorDisplay().showError(QStringLiteral("Насосная станция"),
                                       QStringLiteral("File not found: c:\\Quorvanta\\x.ico"));

    EXPECT_EQ(title, QStringLiteral("Насосная станция"));
    EXPECT_EQ(text, QStringLiteral("File not found: c:\\Quorvanta\\x.ico"));
}
