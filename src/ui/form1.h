#pragma once

#include "model/station_state.h"
#include "platform/station_folder_lock.h"
#include "report/report_encoding.h"

#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class Clock;
class ErrorDisplay;
class ModuleLink;
class PlantLink;
class PictureLoader;
class SoundPlayer;
class TextEditor;
class WorkbookCursor;
enum class ConfigColumn;
enum class EventKind;
struct PlantLinkSettings;

// The stand-ins for the platform's parts. The program hands in the real ones; tests hand in
// recording fakes.
struct StationPlatform {
    ModuleLink& link;
    SoundPlayer& sound;
    PictureLoader& pictures;
    Clock& clock;
    TextEditor& editor;
    ErrorDisplay& errors;
    WorkbookCursor& workbook;
};

// The station's one window. It owns the station state and every procedure of the station; the
// procedures live in station/, the window elements and the icon animation in ui/.
class Form1 : public QWidget {
    Q_OBJECT

  public:
    explicit Form1(const StationPlatform& platform, QWidget* parent = nullptr);
    ~Form1() override;

    StationState state;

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
    QTimer* Timer2 = nullptr;         // poll, 250 ms

    // Non-visual elements.
    ModuleLink& DCON_X1;
    SoundPlayer& MMControl1;
    WorkbookCursor& Data1;
    PictureLoader& Pictures;
    Clock& SystemClock;
    TextEditor& Editor;
    ErrorDisplay& Errors;
    // What the report is written in; chosen once, before Start.
    ReportEncoding reportEncoding;
    // The time that paces the tries of a failing module; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> MonotonicNow =
        &std::chrono::steady_clock::now;

    // Event handlers (ui/, station/).
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click(Integer index);
    void Timer1_Timer();
    void Timer2_Timer();
    void Form_Paint();

    // Start-up, poll cycle and manual control (station/).
    void Activaciya();
    void Opros();
    void NahOpros();
    void CommandOnOff(Integer& CommandButton);

    // Output switching (station/).
    enum class InputSelectionOrder { StartUp, OutputSwitching };
    void SelectOutputModule();
    void SelectInputModule(InputSelectionOrder order);
    void Fire(const Integer& KanalFire, const Integer& VklFire);

    // Supervision of the bus (station/): a failing module is tried once a second, the output
    // module is read back every five seconds and after every outage.
    static constexpr std::chrono::seconds kFailingModuleRetry{1};
    static constexpr std::chrono::seconds kOutputReadBack{5};
    void SuperviseOutputModule();

    // Event report (station/).
    void StartEventReport(const QString& ProcessName);
    // Every entry is published on the plant link too, as an event of `kind`; `channel` and
    // `value` for a channel's change and a manual command.
    void AppendReportEntry(const QString& EntryText, EventKind kind,
                           std::optional<int> channel = {}, std::optional<int> value = {});

    // Plant link (station/): started at Start when the workbook's MQTT sheet names a broker.
    void StartPlantLink(const PlantLinkSettings& settings, const QDateTime& started);
    // The retained state topics: inputs, wanted outputs, the two module links.
    void PublishPlantState();
    // An output command from the broker: runs the manual command when it changes the output.
    void PlantLinkCommand(int channel, bool on);

    // Icon animation (ui/).
    void AnimIcon();

    // The window caption: an empty one leaves the title bar empty too (ui/).
    void SetCaption(const QString& caption);
    // The tooltip of manual button `channel`: the output's state as the station holds it (ui/).
    void ShowManualStateTip(Integer channel);

    // The rule for unhandled errors: runs one entry point; a StationError it throws is shown to
    // the operator and ends the program with a nonzero exit code.
    void RunEntryPoint(const std::function<void()>& handler);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Poll cycle helpers (station/).
    enum class ScanMode { ChangedOnly, Every };
    bool ReadInputWordPassingStatusCheck();
    void ScanChannels(ScanMode mode);
    void ChannelReaction(Integer value);
    void ShowFileNotFound(const QString& path);
    // Bus supervision helpers (station/).
    bool InputModuleTryDue();
    // Looks at the status of the last link operation on `module`: the first failure of an outage
    // and the first success after one are shown and reported. True when it succeeded.
    bool ModuleAnswered(ModuleHealth& module, Integer port, Integer address);
    void RecordWantedOutput(Integer channel, bool on);
    void ReadBackOutputs();
    std::optional<std::chrono::steady_clock::time_point> lastInputTry_;
    std::optional<std::chrono::steady_clock::time_point> lastOutputTry_;
    std::optional<std::chrono::steady_clock::time_point> lastReadBack_;
    bool readBackDue_ = false;
    std::unique_ptr<PlantLink> plantLink_;
    // Start-up helper (station/): the window effect of one stored configuration cell.
    void ShowConfiguredElement(ConfigColumn column, Integer channel);
    // Start-up helper (station/): one station per station folder, held until the program ends.
    void LockStationFolder();
    std::optional<StationFolderLock> folderLock_;
};
