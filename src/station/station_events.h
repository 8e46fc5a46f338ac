#pragma once

#include "alarms/alarm_board.h"
#include "model/event_kind.h"
#include "model/loss_detail.h"
#include "model/station_state.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

struct StationConfiguration;

// The station's one ordered stream. The core emits every event on the event thread, in the order
// its procedures make them; each subscriber (the window, the report writer, the journal, the plant
// link, the Modbus image, the history) is handed each event in turn, in the order it subscribed,
// before the core goes on. A subscriber keeps what it needs of an event: references inside one
// are valid only while it is handed on. A subscriber may tell the core something back (a notice,
// a command) while it handles an event: what that makes is handed on at once, before the event's
// later subscribers get it.
namespace station_event {

// Start found no workbook at the path: the path box says `pathBoxText`.
struct WorkbookTrouble {
    QString pathBoxText;
};
// Start-up has begun: Start and the path box go for good.
struct StartUpBegun {};
// The workbook named the process: the window's caption.
struct ProcessNamed {
    QString processName;
};
// The event report of the process starts now, at `reportPath` (station path,
// "c:\Quorvanta\<process>.txt").
struct ReportStarting {
    QString processName;
    QString reportPath;
};
// One stored configuration cell makes channel `channel`'s text display, picture display or
// manual button appear.
struct ElementShown {
    enum class Element { TextDisplay, PictureDisplay, ManualButton };
    Element element;
    Integer channel;
};
// Every alarm channel with its alarm as start-up found it, after each one's AlarmShown.
struct AlarmsStarted {
    std::uint16_t alarmChannels;
};
// The icon animation starts; the first full poll follows.
struct PollingBegun {};

// A channel's reaction to its input: the text it shows, then (after that text's report entry) the
// picture found at `stationPath`. A face that shows pictures throws StationError ("Invalid
// picture") when the file holds none.
struct ChannelText {
    Integer channel;
    Integer value;
    QString text;
};
struct ChannelPicture {
    Integer channel;
    Integer value;
    QString stationPath;
    paths::FoundFile file;
};
// A manual button's caption or tooltip as the output's state now has it.
struct ManualCaption {
    Integer channel;
    QString caption;
};
struct ManualTooltip {
    Integer channel;
    QString tooltip;
};

// A text on the status line (empty clears it). `journal`: the core asks it written to standard
// error too; the journal writes it unless it is the text already standing there.
struct StatusNotice {
    QString text;
    NoticeKind kind;
    bool journal;
};

// One entry of the event report, dated `time` (UTC): `channel` and `state` for a channel's change
// and a manual command, `by` for a command ("window", "plant link alice", "modbus 10.0.0.5"),
// `count` for a loss, the number of events it is about.
struct ReportEntry {
    QString text;
    EventKind kind;
    std::optional<int> channel;
    std::optional<int> state;
    QString by;
    QDateTime time;
    std::optional<std::int64_t> count = {};
    LossDetail loss = {};
};

// An alarm as it now stands, `text` naming it; `summary` is the whole board's after it.
// `initial` for the start-up showing of every alarm channel, which no face publishes.
struct AlarmShown {
    int channel;
    const AlarmStatus& alarm;
    QString text;
    AlarmSummary summary;
    bool initial;
};

// Where the station stands once a poll, a command or start-up is done with the bus: what the
// plant link's state topics and the Modbus image show.
struct StateSettled {
    bool inputWordRead;  // a good input word has come since start-up
    std::uint16_t inputWord;
    std::uint16_t wantedOutputs;
    bool inputFailing;
    QString inputFailure;
    bool outputFailing;
    QString outputFailure;
    std::uint16_t manualChannels;
    std::optional<AlarmSummary> alarms;  // none without the alarm layer
};

// The workbook is read and applied; an optional layer starts now (the plant link, then the alarms,
// then the Modbus server), with the configuration as Start read it. `started` is Start's moment;
// `state` is where the station stands as it starts.
struct LayerStarting {
    enum class Layer { PlantLink, Modbus };
    Layer layer;
    const StationConfiguration& configuration;
    QDateTime started;
    StateSettled state;
};

// An error ends the station: the program ends with exit code 1 once it is handed on.
struct StationEnding {
    QString message;
};

}  // namespace station_event

using StationEvent = std::variant<
    station_event::WorkbookTrouble, station_event::StartUpBegun, station_event::ProcessNamed,
    station_event::ReportStarting, station_event::ElementShown, station_event::LayerStarting,
    station_event::AlarmsStarted, station_event::PollingBegun, station_event::ChannelText,
    station_event::ChannelPicture, station_event::ManualCaption, station_event::ManualTooltip,
    station_event::StatusNotice, station_event::ReportEntry, station_event::AlarmShown,
    station_event::StateSettled, station_event::StationEnding>;

class StationSubscriber {
  public:
    virtual ~StationSubscriber() = default;
    virtual void take(const StationEvent& event) = 0;
};

// Lets a subscriber handle only the events it names: `on(event, [](const ChannelText& e) {...},
// ...)`.
template <typename... Handlers>
struct EventHandlers : Handlers... {
    using Handlers::operator()...;
    template <typename Other>
    void operator()(const Other&) const {}
};
template <typename... Handlers>
void on(const StationEvent& event, Handlers&&... handlers) {
    std::visit(EventHandlers<std::decay_t<Handlers>...>{std::forward<Handlers>(handlers)...},
               event);
}
