#pragma once

#include <QColor>
#include <QWidget>

#include <chrono>
#include <functional>

class QAction;

// The frame the alarm layer draws around an alarm tile, over its picture and text without hiding
// them: flashing while the alarm waits for acknowledgement, steady once acknowledged, grey while
// shelved. A click acknowledges; its context menu and the keyboard (Space or Enter acknowledges,
// the menu key opens the menu) offer Acknowledge, Shelve for 1 h / 8 h / 24 h and Unshelve.
class AlarmFrame : public QWidget {
    Q_OBJECT

  public:
    enum class Look { None, Flashing, Steady, Shelved };

    struct Commands {
        std::function<void()> acknowledge;
        std::function<void(std::chrono::seconds duration)> shelve;  // 0 s unshelves
    };

    AlarmFrame(QWidget* parent, Commands commands);

    void setLook(Look look, const QColor& colour, bool canAcknowledge);
    // The flashing frame is drawn in the lit half of each second.
    void setFlashPhase(bool lit);

    Look look() const { return look_; }
    QColor colour() const { return colour_; }
    // Whether the frame is drawn at this moment.
    bool lit() const { return look_ != Look::None && (look_ != Look::Flashing || lit_); }
    QAction* acknowledgeAction() const { return acknowledge_; }
    QAction* unshelveAction() const { return unshelve_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    Commands commands_;
    Look look_ = Look::None;
    QColor colour_;
    bool lit_ = true;
    QAction* acknowledge_ = nullptr;
    QAction* unshelve_ = nullptr;
};
