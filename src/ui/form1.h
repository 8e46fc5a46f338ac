#pragma once

#include "model/station_state.h"
#include "ui/station_view.h"
#include "ui/window_subscriber.h"

#include <QString>
#include <QWidget>

#include <array>
#include <set>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class AlarmFrame;
class ErrorDisplay;
class PictureLoader;
class Station;
class TextEditor;

// What the window itself needs beside the station: pictures, the editor of the Report button and
// the message of the rule for unhandled errors. The program hands in the real ones; tests hand in
// recording fakes.
struct WindowPlatform {
    PictureLoader& pictures;
    TextEditor& editor;
    ErrorDisplay& errors;
};

// The station's one window: it draws the events of the station's stream and passes the operator's
// clicks on. The icon animation is its own.
class Form1 : public QWidget, public StationView {
    Q_OBJECT

  public:
    Form1(Station& station, const WindowPlatform& platform, QWidget* parent = nullptr);
    ~Form1() override;

    Station& station;

    // Visual elements.
    std::array<QLabel*, kChannelCount> Image1{};
    std::array<QLabel*, kChannelCount> Label2{};
    std::array<QPushButton*, kChannelCount> Command4{};
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;  // Report
    QPushButton* Command2 = nullptr;  // Start
    QPushButton* Command3 = nullptr;  // Exit
    QLabel* Label3 = nullptr;         // status line
    QTimer* Timer1 = nullptr;         // icon animation, 50 ms
    Integer IconFrame = 0;            // the icon shown, 0..10
    // The alarm layer's frames around the alarm tiles, and the 1 Hz flashing of the
    // unacknowledged ones.
    std::array<AlarmFrame*, kChannelCount> AlarmFrames{};
    QTimer* AlarmFlash = nullptr;

    PictureLoader& Pictures;
    TextEditor& Editor;
    ErrorDisplay& Errors;

    // Event handlers.
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click(Integer index);
    void Timer1_Timer();
    void Form_Paint();

    // Icon animation.
    void AnimIcon();

    // The events reach `view` instead of the window itself (a test's view that passes them on).
    void drawThrough(StationView& view) { subscriber_.drawOn(view); }

    // What the station shows.
    void WorkbookTrouble(const QString& pathBoxText) override;
    void StartControlsGone() override;
    // An empty caption leaves the title bar empty too.
    void ShowCaption(const QString& caption) override;
    void ReportStarting(const QString& reportPath) override;
    void ShowTextDisplay(Integer channel) override;
    void ShowPictureDisplay(Integer channel) override;
    void ShowManualButton(Integer channel) override;
    void StartIconAnimation() override;
    void ShowChannelText(Integer channel, const QString& text) override;
    void ShowChannelPicture(Integer channel, const QString& stationPath,
                            const paths::FoundFile& file) override;
    void ShowManualCaption(Integer channel, const QString& caption) override;
    void ShowManualTooltip(Integer channel, const QString& tooltip) override;
    void ShowStatusLine(const QString& text) override;
    void ShowAlarm(Integer channel, const AlarmStatus& alarm, const QString& text) override;
    void StationEnding(const QString& message) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    WindowSubscriber subscriber_{*this};
    QString reportPath_;
    // The channels whose tile shows a text, which names the tile.
    PerChannel<bool> textShown_{};
    bool alarmFlashLit_ = true;
    // The icon frames that did not read the last time they were due: each is told once.
    std::set<QString> unreadableFrames_;
};
