/*
 * Holds the station's frame: its subscribers, the commands it takes, the status line and the rule
 * for errors. Commands come in through command(), which picks the procedure by type; what happens
 * goes out through announce() to the subscribers. Start checks the workbook, locks the folder and
 * passes the snapshot to Activaciya.
 */
#include "station/station.h"

#include "config/configuration_reader.h"
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <type_traits>

Station::Station(const StationPlatform& platform, QObject* parent)
    : QObject(parent),
      DCON_X1(platform.link),
      MMControl1(platform.sound),
      Data1(platform.workbook) {
    Timer2 = new QTimer(this);
    // The timer is only set up here; Activaciya starts it after the first full poll. A tick runs
    // as an entry point, so a StationError in it ends the program in order.
    Timer2->setInterval(250);
    connect(Timer2, &QTimer::timeout, this, [this] { RunEntryPoint([this] { Timer2_Timer(); }); });
}

Station::~Station() = default;

void Station::subscribe(StationSubscriber& subscriber) {
    // The station keeps a bare pointer and does not own the subscriber, which must unsubscribe
    // before it is destroyed.
    subscribers_.push_back(&subscriber);
}

void Station::unsubscribe(StationSubscriber& subscriber) {
    std::erase(subscribers_, &subscriber);
}

void Station::announce(const StationEvent& event) {
    // A subscriber may subscribe another while it handles an event; that one starts with the next.
    const std::vector<StationSubscriber*> subscribers = subscribers_;
    for (StationSubscriber* subscriber : subscribers) {
        subscriber->take(event);
    }
}

bool Station::command(const StationCommand& command) {
    using namespace station_command;
    std::visit(
        [&](const auto& what) {
            using What = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<What, station_command::Start>) {
                Start(what.workbookPath);
            } else if constexpr (std::is_same_v<What, Switch>) {
                ManualCommand(Integer(what.channel), command.by);
            } else if constexpr (std::is_same_v<What, SetOutput>) {
                OutputCommand(what.channel, what.on, command.by);
            } else if constexpr (std::is_same_v<What, Acknowledge>) {
                AcknowledgeAlarm(what.channel, command.by);
            } else if constexpr (std::is_same_v<What, Shelve>) {
                ShelveAlarm(what.channel, what.duration, command.by);
            } else {
                // This branch takes whatever type the others do not name, so a new command without
                // a branch of its own would end the program.
                Exit();
            }
        },
        command.what);
    return running_;
}

bool Station::Start(const QString& workbookPath) {
    // A second Start changes nothing and counts as a success. After workbook trouble running_ is
    // still false, so Start can be tried again.
    if (running_) {
        return true;
    }
    if (const std::optional<QString> trouble = workbookFileTrouble(workbookPath)) {
        announce(station_event::WorkbookTrouble{*trouble});
        return false;
    }
    // The lock comes before the workbook is read and an output is touched: if another station
    // holds the folder, the exception leaves from here.
    LockStationFolder();
    Activaciya(readConfigurationSnapshot(Data1, workbookPath));
    return true;
}

void Station::ManualCommand(Integer channel, const QString& by) {
    CommandOnOff(channel, by);
    // The faces learn the result at once instead of at the next poll.
    TellStateSettled();
}

void Station::Exit() {
    Timer2->stop();
    QCoreApplication::exit(0);
}

void Station::SetStatusLine(const QString& text, NoticeKind kind, Journal journal) {
    // Stored before the announcement, so a subscriber that asks statusLine() while handling the
    // notice gets the new text.
    statusLine_ = text;
    statusKind_ = kind;
    announce(station_event::StatusNotice{text, kind, journal == Journal::Yes});
}

// Only a StationError is handled here; other exceptions pass through to the caller.
void Station::RunEntryPoint(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const StationError& error) {
        // The program is ending: no tick may run while the message is on the screen.
        Timer2->stop();
        announce(station_event::StationEnding{error.message()});
        QCoreApplication::exit(1);
    }
}
