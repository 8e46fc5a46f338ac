#include "ui/form1.h"

#include "station/station.h"

#include "platform/paths.h"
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
    IconFrame = IconFrame + 1;
    if (IconFrame == kLastIconFrame + 1) {
        IconFrame = 0;
    }
    const QString path = iconFramePath(IconFrame);
    QPixmap frame;
    QString trouble;
    try {
        frame = Pictures.LoadPicture(path);
        if (frame.isNull()) {
            trouble = errorKindText(ErrorKind::InvalidPicture);
        }
    } catch (const StationError& error) {
        trouble = errorKindText(error.kind());
    }
    // A frame that does not read keeps the icon shown, and the animation goes on.
    if (!trouble.isEmpty()) {
        if (unreadableFrames_.insert(path).second) {
            station.SetStatusLine(QStringLiteral("Icon frame %1 (%2) cannot be read: %3; the "
                                                 "window keeps its icon")
                                      .arg(path, paths::localPath(path), trouble));
        }
        Timer1->start();
        return;
    }
    unreadableFrames_.erase(path);
    // Set on the window itself: QWidget::setWindowIcon would also tell each of the window's
    // fifty child widgets, twenty times a second, of an icon none of them shows.
    if (QWindow* window = windowHandle()) {
        window->setIcon(QIcon(frame));
    } else {
        setWindowIcon(QIcon(frame));
    }
    Timer1->start();
}
