#include "panel/simulator_panel.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kMargin = 12;
constexpr int kPitch = 56;
constexpr int kCellWidth = 48;
constexpr int kSwitchHeight = 40;
constexpr int kLampHeight = 28;
constexpr int kLampPitch = 40;
constexpr int kInputsTop = 104;
constexpr int kOutputsTop = kInputsTop + 2 * kPitch + 36;
constexpr int kPanelWidth = 2 * kMargin + 7 * kPitch + kCellWidth;
constexpr int kPanelHeight = kOutputsTop + 2 * kLampPitch + kMargin;

QPoint cellOrigin(int channel, int top, int rowPitch) {
    return {kMargin + (channel % 8) * kPitch, top + (channel / 8) * rowPitch};
}

const char kSwitchStyle[] =
    "QPushButton { background: #3a3f4b; color: #d0d4dc; border: 1px solid #1c1f26;"
    " border-radius: 4px; font-weight: bold; }"
    "QPushButton:checked { background: #2fb351; color: white; }";
const char kLampOff[] =
    "background: #3b2222; color: #9a8a8a; border: 1px solid #1c1f26; border-radius: 10px;";
const char kLampOn[] =
    "background: #ffd83a; color: #3a2a00; border: 1px solid #1c1f26; border-radius: 10px;"
    " font-weight: bold;";

QLabel* heading(const QString& text, int top, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(kMargin, top, kPanelWidth - 2 * kMargin, 20);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

SimulatorPanel::SimulatorPanel(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Quorvanta simulator"));
    setFixedSize(kPanelWidth, kPanelHeight);

    heading(QStringLiteral("Simulated DCON modules"), kMargin, this);
    description_ = new QLabel(this);
    description_->setGeometry(kMargin, kMargin + 22, kPanelWidth - 2 * kMargin, 40);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    heading(QStringLiteral("Inputs of the input module: click to switch"), kInputsTop - 24, this);
    heading(QStringLiteral("Outputs of the output module"), kOutputsTop - 24, this);

    for (int channel = 0; channel < kChannels; ++channel) {
        auto* input = new QPushButton(QString::number(channel), this);
        input->setObjectName(QStringLiteral("input%1").arg(channel));
        input->setCheckable(true);
        input->setFocusPolicy(Qt::NoFocus);
        input->setStyleSheet(QString::fromLatin1(kSwitchStyle));
        input->setToolTip(QStringLiteral("Input %1").arg(channel));
        input->setGeometry(
            QRect(cellOrigin(channel, kInputsTop, kPitch), QSize(kCellWidth, kSwitchHeight)));
        connect(input, &QPushButton::toggled, this,
                [this, channel](bool on) { emit inputSwitched(channel, on); });
        inputs_[channel] = input;

        auto* output = new QLabel(QString::number(channel), this);
        output->setObjectName(QStringLiteral("output%1").arg(channel));
        output->setAlignment(Qt::AlignCenter);
        output->setToolTip(QStringLiteral("Output %1").arg(channel));
        output->setGeometry(outputLampRect(channel));
        outputs_[channel] = output;
    }
    showOutputs(0);
}

void SimulatorPanel::setDescription(const QString& text) {
    description_->setText(text);
}

void SimulatorPanel::showInputs(std::uint16_t word) {
    for (int channel = 0; channel < kChannels; ++channel) {
        const bool on = (word >> channel) & 1U;
        if (inputs_[channel]->isChecked() != on) {
            const QSignalBlocker quiet(inputs_[channel]);
            inputs_[channel]->setChecked(on);
        }
    }
}

void SimulatorPanel::showOutputs(std::uint16_t word) {
    shownOutputs_ = word;
    for (int channel = 0; channel < kChannels; ++channel) {
        const bool on = (word >> channel) & 1U;
        outputs_[channel]->setStyleSheet(QString::fromLatin1(on ? kLampOn : kLampOff));
    }
}

QPoint SimulatorPanel::inputSwitchCentre(int channel) {
    return cellOrigin(channel, kInputsTop, kPitch) + QPoint(kCellWidth / 2, kSwitchHeight / 2);
}

QRect SimulatorPanel::outputLampRect(int channel) {
    return {cellOrigin(channel, kOutputsTop, kLampPitch), QSize(kCellWidth, kLampHeight)};
}
