/*
 * Translates station events into calls on a StationView, one call for each event handled here. The
 * view is reached through a pointer that drawOn() can exchange, so a test's view can stand between
 * the stream and the window. Nothing is kept between events.
 */
#include "ui/window_subscriber.h"

#include "ui/station_view.h"

using namespace station_event;

void WindowSubscriber::take(const StationEvent& event) {
    // Read once per event: a drawOn() made while this event is being drawn takes effect with the
    // next one.
    StationView& view = *view_;
    on(
        event, [&](const WorkbookTrouble& e) { view.WorkbookTrouble(e.pathBoxText); },
        [&](const StartUpBegun&) { view.StartControlsGone(); },
        [&](const ProcessNamed& e) { view.ShowCaption(e.processName); },
        [&](const ReportStarting& e) { view.ReportStarting(e.reportPath); },
        [&](const ElementShown& e) {
            // Without a default case, compilers that check enum switches can warn when a new
            // element has no call here.
            switch (e.element) {
                case ElementShown::Element::TextDisplay:
                    view.ShowTextDisplay(e.channel);
                    break;
                case ElementShown::Element::PictureDisplay:
                    view.ShowPictureDisplay(e.channel);
                    break;
                case ElementShown::Element::ManualButton:
                    view.ShowManualButton(e.channel);
                    break;
            }
        },
        [&](const PollingBegun&) { view.StartIconAnimation(); },
        [&](const ChannelText& e) { view.ShowChannelText(e.channel, e.text); },
        [&](const ChannelPicture& e) { view.ShowChannelPicture(e.channel, e.stationPath, e.file); },
        [&](const ManualCaption& e) { view.ShowManualCaption(e.channel, e.caption); },
        [&](const ManualTooltip& e) { view.ShowManualTooltip(e.channel, e.tooltip); },
        [&](const StatusNotice& e) { view.ShowStatusLine(e.text); },
        [&](const AlarmShown& e) { view.ShowAlarm(Integer(e.channel), e.alarm, e.text); },
        [&](const StationEnding& e) { view.StationEnding(e.message); });
}
