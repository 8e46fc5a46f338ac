#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

// The simulator's front panel: sixteen input switches of the input module and sixteen lamps
// showing the outputs of the output module. It knows no module; whoever shows it connects
// `inputSwitched` to the simulated input module and feeds `showOutputs` and `showInputs` from it.
class SimulatorPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kChannels = 16;

    explicit SimulatorPanel(QWidget* parent = nullptr);

    // The text under the title (up to two lines), e.g. where the modules can be reached.
    void setDescription(const QString& text);
    void showInputs(std::uint16_t word);
    void showOutputs(std::uint16_t word);

    // The fixed layout, for tests that click and look, in the panel's own coordinates.
    static QPoint inputSwitchCentre(int channel);
    static QRect outputLampRect(int channel);

    QPushButton* inputSwitch(int channel) const { return inputs_[channel]; }
    std::uint16_t shownOutputs() const { return shownOutputs_; }

  signals:
    void inputSwitched(int channel, bool on);

  private:
    QLabel* description_ = nullptr;
    std::array<QPushButton*, kChannels> inputs_{};
    std::array<QLabel*, kChannels> outputs_{};
    std::uint16_t shownOutputs_ = 0;
};
