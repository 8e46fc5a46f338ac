#pragma once

#include "alarms/alarm_board.h"
#include "model/station_state.h"
#include "platform/paths.h"

#include <QString>

// What the window shows of the station: its subscription (WindowSubscriber) makes each event it
// shows one of these calls, in the order the operator would see them. The window takes no
// decision of its own.
class StationView {
  public:
    virtual ~StationView() = default;

    // Start was pressed on a path that names no regular file; the station stays stopped. The
    // path box says `pathBoxText`: "The file is not found!", or what is there instead.
    virtual void WorkbookTrouble(const QString& pathBoxText) = 0;
    // Start-up has begun: Start and the path box go for good.
    virtual void StartControlsGone() = 0;
    virtual void ShowCaption(const QString& caption) = 0;
    // The report the Report button opens from now on.
    virtual void ReportStarting(const QString& reportPath) { (void)reportPath; }
    // Start-up makes channel `channel`'s text display, picture display or manual button appear.
    virtual void ShowTextDisplay(Integer channel) = 0;
    virtual void ShowPictureDisplay(Integer channel) = 0;
    virtual void ShowManualButton(Integer channel) = 0;
    virtual void StartIconAnimation() = 0;

    virtual void ShowChannelText(Integer channel, const QString& text) = 0;
    // The picture the file test has just found at `stationPath`. A face that shows pictures
    // throws StationError ("Invalid picture") when the file holds none.
    virtual void ShowChannelPicture(Integer channel, const QString& stationPath,
                                    const paths::FoundFile& file) = 0;
    virtual void ShowManualCaption(Integer channel, const QString& caption) = 0;
    virtual void ShowManualTooltip(Integer channel, const QString& tooltip) = 0;
    virtual void ShowStatusLine(const QString& text) = 0;
    // The alarm of alarm channel `channel` as it now stands, `text` naming it; called first at
    // start-up for each alarm channel. A face without alarm display leaves it.
    virtual void ShowAlarm(Integer channel, const AlarmStatus& alarm, const QString& text) {
        (void)channel, (void)alarm, (void)text;
    }

    // An error ends the station: the face tells the operator, and the program then ends with
    // exit code 1.
    virtual void StationEnding(const QString& message) = 0;
};

// A view that shows nothing: the base of one that shows only a few of the changes.
class SilentView : public StationView {
  public:
    void WorkbookTrouble(const QString&) override {}
    void StartControlsGone() override {}
    void ShowCaption(const QString&) override {}
    void ShowTextDisplay(Integer) override {}
    void ShowPictureDisplay(Integer) override {}
    void ShowManualButton(Integer) override {}
    void StartIconAnimation() override {}
    void ShowChannelText(Integer, const QString&) override {}
    void ShowChannelPicture(Integer, const QString&, const paths::FoundFile&) override {}
    void ShowManualCaption(Integer, const QString&) override {}
    void ShowManualTooltip(Integer, const QString&) override {}
    void ShowStatusLine(const QString&) override {}
    void StationEnding(const QString&) override {}
};
