/*
 * Fills in the window's path box and clicks its Start button, then arms a single-shot timer for
 * another try as long as the button is still enabled after the click.
 */
#include "station/unattended_start.h"

#include "ui/form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

UnattendedStart::UnattendedStart(Form1& window, const QString& workbookPath, QObject* parent)
    : QObject(parent), window_(window), workbookPath_(workbookPath) {
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(kRetryInterval);
    connect(retry_, &QTimer::timeout, this, &UnattendedStart::pressStart);
}

void UnattendedStart::pressStart() {
    window_.Text1->setText(workbookPath_);
    // click() runs the connected handler before it returns, so the button's state on the next line
    // already shows the outcome.
    window_.Command2->click();
    if (window_.Command2->isEnabled()) {  // start-up disables it first of all
        window_.Label3->setText(QStringLiteral("Waiting for %1: trying again every %2 s")
                                    .arg(workbookPath_)
                                    .arg(kRetryInterval.count()));
        retry_->start();
    } else {
        retry_->stop();
    }
}

bool UnattendedStart::waiting() const {
    return retry_->isActive();
}
