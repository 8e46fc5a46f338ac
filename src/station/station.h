#pragma once

#include "model/event_kind.h"
#include "model/station_state.h"
#include "platform/station_folder_lock.h"
#include "station/station_commands.h"
#include "station/station_events.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

class AlarmBoard;
class ModuleLink;
class SoundPlayer;
class WorkbookCursor;
enum class ConfigColumn;
struct AlarmChange;
struct AlarmSettings;
struct AlarmTime;
struct ConfigurationSnapshot;
struct StationConfiguration;

// The stand-ins for the platform's parts the station itself drives. The program hands in the
// real ones; tests hand in recording fakes.
struct StationPlatform {
    ModuleLink& link;
    SoundPlayer& sound;
    WorkbookCursor& workbook;
};

// The station: its state and every procedure, with no face. It tells every change as an event of
// its one stream (station_events.h) and takes commands from its faces (Start, a manual command,
// an alarm command, Exit). Every procedure runs on the event thread, one at a time and each to
// its end.
class Station : public QObject {
    Q_OBJECT

  public:
    explicit Station(const StationPlatform& platform, QObject* parent = nullptr);
    ~Station() override;

    // Each event goes to the subscribers in the order they subscribed.
    void subscribe(StationSubscriber& subscriber);
    void unsubscribe(StationSubscriber& subscriber);

    StationState state;
    QTimer* Timer2 = nullptr;  // poll, 250 ms

    ModuleLink& DCON_X1;
    SoundPlayer& MMControl1;
    WorkbookCursor& Data1;
    // The time that paces the tries of a failing module; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> MonotonicNow =
        &std::chrono::steady_clock::now;
    // The wall clock of the alarm layer (since when, until when); tests set their own.
    std::function<QDateTime()> WallNow = &QDateTime::currentDateTimeUtc;

    // A command from a face, which runs it inside its entry point (see RunEntryPoint). True while
    // the station runs: false after a Start that found no workbook (the face told).
    bool command(const StationCommand& command);
    bool running() const { return running_; }

    // Start-up, poll cycle and manual control.
    // Applies what the one read of the workbook got, in start-up's order; the read's error, if
    // any, once the effects of what was read before it are made.
    void Activaciya(const ConfigurationSnapshot& snapshot);
    void Timer2_Timer();
    void Opros();
    void NahOpros();
    void CommandOnOff(Integer channel, const QString& by);

    // Output switching. Every operation on the output module runs inside OnOutputModule, which
    // points the link back at the input module when it is done.
    enum class InputSelectionOrder { StartUp, OutputSwitching };
    void SelectOutputModule();
    void SelectInputModule(InputSelectionOrder order);
    void Fire(Integer KanalFire, Integer VklFire);

    // Supervision of the bus: a failing module is tried once a second, the output module is read
    // back every five seconds and after every outage.
    static constexpr std::chrono::seconds kFailingModuleRetry{1};
    static constexpr std::chrono::seconds kOutputReadBack{5};
    void SuperviseOutputModule();

    // Event report: an entry of `kind`; `channel` and `value` for a channel's change and a manual
    // command, `by` for a command.
    void AppendReportEntry(const QString& EntryText, EventKind kind,
                           std::optional<int> channel = {}, std::optional<int> value = {},
                           const QString& by = {});
    // An entry a face makes of its own (the plant link's account of what an earlier run lost),
    // written and published as it stands.
    void AppendReportEntry(const station_event::ReportEntry& entry);

    // The status line: every text the station or a face shows there passes here, and goes to
    // standard error too (the journal keeps the status line's history) unless it is the text
    // already standing. A count that merely went up is shown without a journal line.
    enum class Journal { Yes, No };
    void SetStatusLine(const QString& text, NoticeKind kind = NoticeKind::Problem,
                       Journal journal = Journal::Yes);
    const QString& statusLine() const { return statusLine_; }

    // Where the station stands for the plant link's state topics and the Modbus image, told
    // after every poll and every command.
    void TellStateSettled();

    // Alarms: the layer of the workbook's Alarms sheet, when it has alarm channels. Shelving for
    // a duration of 0 unshelves.
    void StartAlarms(const AlarmSettings& settings);
    const AlarmBoard* Alarms() const { return alarms_.get(); }

    // The rule for unhandled errors: runs one entry point; a StationError it throws is told to
    // the faces and ends the program with exit code 1.
    void RunEntryPoint(const std::function<void()>& handler);

  private:
    // The commands.
    bool Start(const QString& workbookPath);
    // A manual output command on `channel`, given `by` a face.
    void ManualCommand(Integer channel, const QString& by);
    // Runs the manual command when it changes the output of a manual channel.
    void OutputCommand(int channel, bool on, const QString& by);
    void AcknowledgeAlarm(int channel, const QString& by);
    void ShelveAlarm(int channel, std::chrono::seconds duration, const QString& by);
    void Exit();

    void announce(const StationEvent& event);
    station_event::StateSettled settledState() const;

    // Poll cycle helpers.
    enum class ScanMode { ChangedOnly, Every };
    bool ReadInputWordPassingStatusCheck();
    void ScanChannels(ScanMode mode);
    void ChannelReaction(Integer channel, Integer value);
    void ShowFileNotFound(const QString& path);
    void PlayChannelSound(const QString& sound);
    // Alarm helpers: the input of an alarm channel, once a poll the shelvings that end and the
    // sound that repeats, and what each change makes the faces, the report and the folder show.
    void AlarmInput(Integer channel, Integer value);
    void TickAlarms();
    AlarmTime AlarmNow() const;
    QString AlarmText(int channel) const;
    void AlarmChanged(const AlarmChange& change);
    void ShowAlarmSummary();
    void KeepShelvings();
    // Bus supervision helpers.
    bool InputModuleTryDue();
    // Looks at the status of the last link operation on `module`: the first failure of an outage
    // and the first success after one are shown and reported. True when it succeeded.
    bool ModuleAnswered(ModuleHealth& module, Integer port, Integer address);
    void RecordWantedOutput(Integer channel, bool on);
    void ReadBackOutputs();
    void OnOutputModule(const std::function<void()>& operation);
    // Start-up helpers: the face's effect of one stored configuration cell; one station per
    // station folder, held until the program ends.
    void ShowConfiguredElement(ConfigColumn column, Integer channel);
    void ShowManualStateTip(Integer channel);
    void LockStationFolder();

    std::vector<StationSubscriber*> subscribers_;
    bool running_ = false;
    QString statusLine_;
    NoticeKind statusKind_ = NoticeKind::Information;
    std::optional<std::chrono::steady_clock::time_point> lastInputTry_;
    std::optional<std::chrono::steady_clock::time_point> lastOutputTry_;
    std::optional<std::chrono::steady_clock::time_point> lastReadBack_;
    bool readBackDue_ = false;
    std::unique_ptr<AlarmBoard> alarms_;
    // The alarm summary the status line shows, and what stood there before it came.
    QString alarmSummaryShown_;
    QString statusBeforeAlarms_;
    NoticeKind statusKindBeforeAlarms_ = NoticeKind::Information;
    std::optional<StationFolderLock> folderLock_;
};
