/*
 * Adds a two-colour focus frame to push buttons and line edits after the base style has drawn
 * them. Both overrides call the base first and then drawFocusFrame, which does nothing unless the
 * option carries the focus state.
 */
#include "ui/focus_frame_style.h"

#include <QPainter>
#include <QStyleOption>

namespace {

void drawFocusFrame(const QStyleOption* option, QPainter* painter) {
    if (!(option->state & QStyle::State_HasFocus)) {
        return;
    }
    // The caller goes on using this painter, so its pen, brush and render hints are restored at
    // the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    const int yellow = FocusFrameStyle::kYellowWidth;
    QPen pen(QColor(255, 255, 0), yellow);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    // A pen of width w draws centred on the rectangle's outline: inset by half of it.
    painter->drawRect(
        QRectF(option->rect).adjusted(yellow / 2.0, yellow / 2.0, -yellow / 2.0, -yellow / 2.0));
    // The yellow covers pixels 0 to 3 from the edge; the black line, centred at 3.5, fills the
    // next one, 3 to 4.
    painter->setPen(QPen(Qt::black, 1));
    painter->drawRect(
        QRectF(option->rect).adjusted(yellow + 0.5, yellow + 0.5, -yellow - 0.5, -yellow - 0.5));
    painter->restore();
}

}  // namespace

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // This element is the whole button, label included, so the frame is drawn once and on top.
    if (element == CE_PushButton) {
        drawFocusFrame(option, painter);
    }
}

void FocusFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelLineEdit) {
        drawFocusFrame(option, painter);
    }
}
