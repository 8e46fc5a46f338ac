#include "ui/form1.h"

#include "station/station.h"

#include "platform/station_error.h"
#include "ui/picture_loader.h"

#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWindow>

namespace {

constexpr Integer kLastIconFrame = 10;

QString iconFramePath(Integer frame) {
    const QString number = frame == 0 ? QString() : QString::number(frame);
    return QStringLiteral("c:\\Quorvanta\\Pic\\QV") + number + QStringLiteral(".ico");
}

}  // namespace

void Form1::Timer1_Timer() {
    AnimIcon();
}

void Form1::AnimIcon() {
    Timer1->stop();
    station.state.IconFrame = station.state.IconFrame + 1;
    if (station.state.IconFrame == kLastIconFrame + 1) {
        station.state.IconFrame = 0;
    }
    const QString path = iconFramePath(station.state.IconFrame);
    const QPixmap frame = Pictures.LoadPicture(path);
    if (frame.isNull()) {
        throw StationError(ErrorKind::InvalidPicture, path);
    }
    // Set on the window itself: QWidget::setWindowIcon would also tell each of the window's
    // fifty child widgets, twenty times a second, of an icon none of them shows.
    if (QWindow* window = windowHandle()) {
        window->setIcon(QIcon(frame));
    } else {
        setWindowIcon(QIcon(frame));
    }
    Timer1->start();
}
