/*
 * Draws an alarm's border and turns clicks, keys and menu choices into the two callbacks given at
 * construction. Mouse and keyboard both trigger the Acknowledge action, so its enabled state, set
 * by setLook, decides for them and the menu alike. setLook and setFlashPhase store what paintEvent
 * reads and ask for a repaint only when the picture may change.
 */
#include "ui/alarm_frame.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kFrameWidth = 4;

}  // namespace

AlarmFrame::AlarmFrame(QWidget* parent, Commands commands)
    : QWidget(parent), commands_(std::move(commands)) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt builds the context menu from the widget's actions, in the order they are added here.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    acknowledge_ = new QAction(QStringLiteral("Acknowledge"), this);
    connect(acknowledge_, &QAction::triggered, this, [this] { commands_.acknowledge(); });
    addAction(acknowledge_);
    for (const int hours : {1, 8, 24}) {
        QAction* shelve = new QAction(QStringLiteral("Shelve for %1 h").arg(hours), this);
        connect(shelve, &QAction::triggered, this,
                [this, hours] { commands_.shelve(std::chrono::hours(hours)); });
        addAction(shelve);
    }
    unshelve_ = new QAction(QStringLiteral("Unshelve"), this);
    connect(unshelve_, &QAction::triggered, this,
            [this] { commands_.shelve(std::chrono::seconds(0)); });
    addAction(unshelve_);
    // Look and colour already have these values, so this only disables Acknowledge and Unshelve.
    setLook(Look::None, QColor(), false);
}

void AlarmFrame::setLook(Look look, const QColor& colour, bool canAcknowledge) {
    // Set before the early return, so the actions follow the alarm even when the look stays the
    // same.
    acknowledge_->setEnabled(canAcknowledge);
    unshelve_->setEnabled(look == Look::Shelved);
    if (look == look_ && colour == colour_) {
        return;
    }
    look_ = look;
    colour_ = colour;
    update();
}

void AlarmFrame::setFlashPhase(bool lit) {
    if (lit != lit_) {
        lit_ = lit;
        // The phase is stored for the other looks too, so a frame that starts flashing later is in
        // step with the rest.
        if (look_ == Look::Flashing) {
            update();
        }
    }
}

void AlarmFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (lit()) {
        QPen pen(colour_, kFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // The pen is centred on the outline, so an inset of half its width, 2 of 4 pixels, keeps
        // the whole border inside the widget.
        painter.drawRect(
            rect().adjusted(kFrameWidth / 2, kFrameWidth / 2, -kFrameWidth / 2, -kFrameWidth / 2));
    }
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        // Leaves a one-pixel gap inside the border, and is drawn even when the border is not, so
        // keyboard focus stays visible.
        painter.drawRect(
            rect().adjusted(kFrameWidth + 1, kFrameWidth + 1, -kFrameWidth - 2, -kFrameWidth - 2));
    }
}

void AlarmFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && acknowledge_->isEnabled()) {
        acknowledge_->trigger();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AlarmFrame::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        acknowledge_->isEnabled()) {
        acknowledge_->trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}
