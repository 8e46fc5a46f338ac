#pragma once

#include <QProxyStyle>

// The style's own focus mark is a thin outline in the highlight colour: blue, and so invisible
// beside the window's blue. This style draws the buttons and the path box as the desktop's style
// does and, on the one that has the keyboard focus, a frame no one can miss: yellow, the colour of
// the channel texts, on the window's blue, with a black line inside it on the button's face.
class FocusFrameStyle : public QProxyStyle {
  public:
    static constexpr int kYellowWidth = 3;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
