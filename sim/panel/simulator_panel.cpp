/*
 * Shows the inputs as switches and the outputs as lamps, with lines of description underneath. A
 * click leaves as inputSwitched, while showInputs() and showOutputs() bring the modules' state in.
 * Positions all follow from columns_: layOut() places every child and fixes the window's size, so
 * whatever changes the columns or the description has to end by calling it.
 */
#include "panel/simulator_panel.h"

#include "panel/panel_placement.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kMargin = 12;
constexpr int kPitch = 56;
constexpr int kCellWidth = 48;
constexpr int kSwitchHeight = 40;
constexpr int kLampHeight = 28;
constexpr int kLampPitch = 40;
constexpr int kHeadingHeight = 20;
constexpr int kInputsTop = kMargin + kHeadingHeight + 4;

// Rounds up so that a partly filled last row counts: sixteen channels in six columns need (16 + 5)
// / 6 = 3 rows.
int rowsOf(int columns) {
    return (SimulatorPanel::kChannels + columns - 1) / columns;
}

// The 28 pixels added below the switches hold the heading with 4 above and 4 beneath it; layOut()
// relies on this when it places the heading.
int outputsTop(int columns) {
    return kInputsTop + rowsOf(columns) * kPitch + kHeadingHeight + 8;
}

int descriptionTop(int columns) {
    return outputsTop(columns) + rowsOf(columns) * kLampPitch + 4;
}

// Channels run row by row: with eight columns, channel 9 is in column 1 of row 1, at x = 12 + 56 =
// 68.
QPoint cellOrigin(int channel, int columns, int top, int rowPitch) {
    return {kMargin + (channel % columns) * kPitch, top + (channel / columns) * rowPitch};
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

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The full text is kept apart from the shown one, so that after a narrow layout a wider one
    // can restore it.
    label->setProperty("whole", text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// `line` with every word wider than `width` shortened in the middle.
QString fitWords(const QString& line, const QFontMetrics& metrics, int width) {
    // Empty parts are kept, so joining restores repeated spaces and an unshortened line compares
    // equal to the original. Word wrap breaks between words, so only a single word that is too
    // wide needs shortening.
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (metrics.horizontalAdvance(word) > width) {
            word = metrics.elidedText(word, Qt::ElideMiddle, width);
        }
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

SimulatorPanel::SimulatorPanel(int columns, QWidget* parent) : QWidget(parent), columns_(columns) {
    setWindowTitle(QStringLiteral("Quorvanta simulator"));
    inputsHeading_ = heading(QStringLiteral("Inputs: click to switch"), this);
    outputsHeading_ = heading(QStringLiteral("Outputs"), this);
    for (int channel = 0; channel < kChannels; ++channel) {
        auto* input = new QPushButton(QString::number(channel), this);
        input->setObjectName(QStringLiteral("input%1").arg(channel));
        input->setCheckable(true);
        // Without focus, a key such as the space bar cannot flip a switch by accident.
        input->setFocusPolicy(Qt::NoFocus);
        input->setStyleSheet(QString::fromLatin1(kSwitchStyle));
        input->setToolTip(QStringLiteral("Input %1").arg(channel));
        // toggled also fires when code calls setChecked(), which is why showInputs() blocks it.
        connect(input, &QPushButton::toggled, this,
                [this, channel](bool on) { emit inputSwitched(channel, on); });
        inputs_[channel] = input;

        auto* output = new QLabel(QString::number(channel), this);
        output->setObjectName(QStringLiteral("output%1").arg(channel));
        output->setAlignment(Qt::AlignCenter);
        output->setToolTip(QStringLiteral("Output %1").arg(channel));
        outputs_[channel] = output;
    }
    showOutputs(0);
    layOut();
}

void SimulatorPanel::setDescription(const QStringList& lines) {
    descriptionText_ = lines;
    // Labels are rebuilt along with the text, because layOut() pairs the two lists by index.
    qDeleteAll(description_);
    description_.clear();
    for (int i = 0; i < lines.size(); ++i) {
        auto* label = new QLabel(this);
        label->setWordWrap(true);
        // Keeps text that looks like markup from being rendered as such.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A child added to a window already on screen stays hidden until it is shown.
        label->show();
        description_ << label;
    }
    layOut();
}

void SimulatorPanel::setColumns(int columns) {
    columns_ = columns;
    layOut();
}

void SimulatorPanel::layOut() {
    const int width = widthFor(columns_);
    const int textWidth = width - 2 * kMargin;
    for (QLabel* label : {inputsHeading_, outputsHeading_}) {
        const QString whole = label->property("whole").toString();
        const QString fitted = label->fontMetrics().elidedText(whole, Qt::ElideMiddle, textWidth);
        label->setText(fitted);
        // The tooltip gives the full text only where something was cut.
        label->setToolTip(fitted == whole ? QString() : whole);
    }
    inputsHeading_->setGeometry(kMargin, kMargin, textWidth, kHeadingHeight);
    outputsHeading_->setGeometry(kMargin, outputsTop(columns_) - kHeadingHeight - 4, textWidth,
                                 kHeadingHeight);
    for (int channel = 0; channel < kChannels; ++channel) {
        inputs_[channel]->setGeometry(QRect(cellOrigin(channel, columns_, kInputsTop, kPitch),
                                            QSize(kCellWidth, kSwitchHeight)));
        outputs_[channel]->setGeometry(outputLampRect(channel, columns_));
    }
    int top = descriptionTop(columns_);
    for (int i = 0; i < description_.size(); ++i) {
        QLabel* label = description_[i];
        const QString& whole = descriptionText_[i];
        const QString fitted = fitWords(whole, label->fontMetrics(), textWidth);
        label->setText(fitted);
        label->setToolTip(fitted == whole ? QString() : whole);
        // Asked for after setText(), since the height depends on how the fitted text wraps at this
        // width.
        const int height = label->heightForWidth(textWidth);
        label->setGeometry(kMargin, top, textWidth, height);
        top += height + 2;
    }
    setFixedSize(width, top + kMargin);
}

// Measures each layout by applying it, because the height depends on how the description wraps.
// The order of kLayoutColumns matters: placePanel() prefers earlier entries, and its layout index
// leads back into the same array. The station is not moved here; the caller gets its position
// back.
QPoint SimulatorPanel::standBeside(const QRect& station, const QRect& screen, bool stationMayMove) {
    QList<QSize> sizes;
    for (int columns : kLayoutColumns) {
        setColumns(columns);
        sizes << size();
    }
    const PanelPlacement placement = placePanel(screen, station, sizes, stationMayMove);
    // Measuring left the last layout in place, so the chosen one has to be applied again.
    setColumns(kLayoutColumns[placement.layout]);
    move(placement.panel);
    return placement.station;
}

void SimulatorPanel::showInputs(std::uint16_t word) {
    for (int channel = 0; channel < kChannels; ++channel) {
        const bool on = (word >> channel) & 1U;
        if (inputs_[channel]->isChecked() != on) {
            // Otherwise setChecked() would emit inputSwitched and report the modules' own state as
            // a click by the user.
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

// The last column adds its cell but no gap: eight columns give 24 + 7 * 56 + 48 = 464.
int SimulatorPanel::widthFor(int columns) {
    return 2 * kMargin + (columns - 1) * kPitch + kCellWidth;
}

QPoint SimulatorPanel::inputSwitchCentre(int channel, int columns) {
    return cellOrigin(channel, columns, kInputsTop, kPitch) +
           QPoint(kCellWidth / 2, kSwitchHeight / 2);
}

// Lamps use the same column pitch as the switches, so each stands in the column of the input with
// its number.
QRect SimulatorPanel::outputLampRect(int channel, int columns) {
    return {cellOrigin(channel, columns, outputsTop(columns), kLampPitch),
            QSize(kCellWidth, kLampHeight)};
}
