#include "ui/form1.h"

#include "platform/station_error.h"
#include "ui/error_display.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

Form1::Form1(const StationPlatform& platform, QWidget* parent)
    : QWidget(parent),
      DCON_X1(platform.link),
      MMControl1(platform.sound),
      Data1(platform.workbook),
      Pictures(platform.pictures),
      SystemClock(platform.clock),
      Editor(platform.editor),
      Errors(platform.errors) {
    for (int i = 0; i < kChannelCount; ++i) {
        Image1[i] = new QLabel(this);
        Image1[i]->hide();
        Image1[i]->setEnabled(false);
        Label2[i] = new QLabel(this);
        Command4[i] = new QPushButton(this);
        Command4[i]->hide();
        Command4[i]->setEnabled(false);
    }
    Text1 = new QLineEdit(QStringLiteral("c:\\Quorvanta\\I-O.xls"), this);
    Command2 = new QPushButton(QStringLiteral("^ ---> Start"), this);
    Label3 = new QLabel(QString(51, QLatin1Char('.')), this);
    Command1 = new QPushButton(QStringLiteral("Report"), this);
    Command3 = new QPushButton(QStringLiteral("Exit"), this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    Timer2 = new QTimer(this);
    Timer2->setInterval(250);
}

Form1::~Form1() = default;

void Form1::Command3_Click() {}

void Form1::Form_Paint() {}

void Form1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
}

void Form1::RunEntryPoint(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const StationError& error) {
        Errors.showError(windowTitle(), error.message());
        QCoreApplication::exit(1);
    }
}
