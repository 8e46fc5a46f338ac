/*
 * Gives the station its Start command and, while that is refused, arms a one-shot timer that gives
 * it again.
 */
#include "app/unattended_start.h"

#include "station/station.h"

#include <QTimer>

UnattendedStart::UnattendedStart(Station& station, const QString& workbookPath, QObject* parent)
    : QObject(parent), station_(station), workbookPath_(workbookPath) {
    retry_ = new QTimer(this);
    // Single shot: the next wait is counted from the refused try.
    retry_->setSingleShot(true);
    retry_->setInterval(kRetryInterval);
    connect(retry_, &QTimer::timeout, this, &UnattendedStart::pressStart);
}

void UnattendedStart::pressStart() {
    // A direct call drops the pending try, so one wait does not lead to two.
    retry_->stop();
    const QString waitingText = QStringLiteral("Waiting for %1: trying again every %2 s")
                                    .arg(workbookPath_)
                                    .arg(kRetryInterval.count());
    station_.RunEntryPoint([&] {
        if (!station_.command(
                {station_command::Start{workbookPath_}, command_by::kUnattendedStart})) {
            station_.SetStatusLine(waitingText);
            retry_->start();
        } else if (station_.statusLine() == waitingText) {
            // The wait is over; what start-up itself told stays.
            station_.SetStatusLine(QString());
        }
    });
}

bool UnattendedStart::waiting() const {
    // False again once a try begins, and true after it only if Start was refused.
    return retry_->isActive();
}
