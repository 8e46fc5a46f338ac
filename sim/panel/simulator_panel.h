#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

// The simulator's front panel: sixteen input switches of the input module and sixteen lamps
// showing the outputs of the output module, then lines that describe the modules. It knows no
// module; whoever shows it connects `inputSwitched` to the simulated input module and feeds
// `showOutputs` and `showInputs` from it.
class SimulatorPanel : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kChannels = 16;
    // The layouts, widest first: switches and lamps in rows of this many.
    static constexpr std::array<int, 3> kLayoutColumns{8, 4, 2};

    explicit SimulatorPanel(int columns = kLayoutColumns[0], QWidget* parent = nullptr);

    // The lines under the lamps, e.g. the modules and where the bus can be reached. Each is
    // wrapped to the panel's width; a word too long for one line (a device path) is shortened in
    // the middle, and the line's tooltip then carries it whole.
    void setDescription(const QStringList& lines);
    // Lays the panel out anew in rows of `columns` (one of kLayoutColumns).
    void setColumns(int columns);
    int columns() const { return columns_; }

    // Takes the widest layout that stands beside the station window whose frame is `station`,
    // on the station's screen, and moves there (see placePanel). Returns where the station's
    // frame is to stand: where it is, unless `stationMayMove`.
    QPoint standBeside(const QRect& station, const QRect& screen, bool stationMayMove);

    void showInputs(std::uint16_t word);
    void showOutputs(std::uint16_t word);

    // The fixed layout of the switches and lamps, for tests that click and look, in the panel's
    // own coordinates.
    static int widthFor(int columns);
    static QPoint inputSwitchCentre(int channel, int columns = kLayoutColumns[0]);
    static QRect outputLampRect(int channel, int columns = kLayoutColumns[0]);

    QPushButton* inputSwitch(int channel) const { return inputs_[channel]; }
    std::uint16_t shownOutputs() const { return shownOutputs_; }
    const QList<QLabel*>& descriptionLines() const { return description_; }

  signals:
    void inputSwitched(int channel, bool on);

  private:
    void layOut();

    int columns_;
    QStringList descriptionText_;
    QLabel* inputsHeading_ = nullptr;
    QLabel* outputsHeading_ = nullptr;
    QList<QLabel*> description_;
    std::array<QPushButton*, kChannels> inputs_{};
    std::array<QLabel*, kChannels> outputs_{};
    std::uint16_t shownOutputs_ = 0;
};
