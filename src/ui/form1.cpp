#include "ui/form1.h"

#include "config/configuration_reader.h"
#include "platform/station_error.h"
#include "station/station.h"
#include "ui/alarm_frame.h"
#include "ui/error_display.h"
#include "ui/focus_frame_style.h"
#include "ui/picture_loader.h"
#include "ui/x11_window_name.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace {

constexpr QSize kClientArea(913, 677);
constexpr std::array<int, 8> kTileColumnLeft{8, 120, 232, 344, 456, 568, 680, 800};
constexpr std::array<int, 8> kButtonColumnLeft{8, 112, 216, 320, 424, 528, 632, 736};
constexpr std::array<int, 2> kPictureRowTop{48, 320};
constexpr std::array<int, 2> kLabelRowTop{208, 480};
constexpr std::array<int, 2> kButtonRowTop{584, 616};
constexpr std::array<int, 2> kButtonRowHeight{33, 29};
constexpr QSize kPictureSize(97, 153);
constexpr QSize kLabelSize(97, 105);
constexpr int kButtonWidth = 105;
constexpr int kAlarmFrameMargin = 3;

QFont stationLabelFont(bool bold) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    font.setBold(bold);
    return font;
}

// A label that draws only its text, in `colour`, over the window's blue.
void styleStationLabel(QLabel* label, const QFont& font, const QColor& colour) {
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    // Workbook texts and module messages are shown as they stand, never read as markup.
    label->setTextFormat(Qt::PlainText);
}

// The window's blue would otherwise reach the buttons and the path box through the palette; the
// focus frame is the one thing drawn over the desktop's look.
void keepDefaultLook(QWidget* widget, QStyle* focusFrameStyle) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    widget->setPalette(palette);
    widget->setStyle(focusFrameStyle);
}

QString channelName(Integer channel) {
    return QStringLiteral("Channel %1").arg(channel);
}

}  // namespace

Form1::Form1(Station& station, const WindowPlatform& platform, QWidget* parent)
    : QWidget(parent),
      station(station),
      Pictures(platform.pictures),
      Editor(platform.editor),
      Errors(platform.errors) {
    Q_INIT_RESOURCE(quorvanta_ui);

    setWindowTitle(QStringLiteral("Quorvanta"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quorvanta.png")));
    setFixedSize(kClientArea);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0, 0, 255));
    setPalette(background);
    setAutoFillBackground(true);

    auto* focusFrameStyle = new FocusFrameStyle;
    focusFrameStyle->setParent(this);

    const QFont channelFont = stationLabelFont(true);
    for (int i = 0; i < kChannelCount; ++i) {
        const int row = i / 8;
        const int column = i % 8;

        Image1[i] = new QLabel(this);
        Image1[i]->setGeometry(
            QRect(QPoint(kTileColumnLeft[column], kPictureRowTop[row]), kPictureSize));
        Image1[i]->setScaledContents(true);
        Image1[i]->hide();
        Image1[i]->setEnabled(false);
        Image1[i]->setAccessibleName(channelName(i));

        Label2[i] = new QLabel(this);
        Label2[i]->setGeometry(
            QRect(QPoint(kTileColumnLeft[column], kLabelRowTop[row]), kLabelSize));
        styleStationLabel(Label2[i], channelFont, QColor(255, 255, 0));
        Label2[i]->setAccessibleName(channelName(i));

        Command4[i] = new QPushButton(this);
        Command4[i]->setGeometry(kButtonColumnLeft[column], kButtonRowTop[row], kButtonWidth,
                                 kButtonRowHeight[row]);
        keepDefaultLook(Command4[i], focusFrameStyle);
        Command4[i]->hide();
        Command4[i]->setEnabled(false);
        connect(Command4[i], &QPushButton::clicked, this, [this, i] {
            this->station.RunEntryPoint([this, i] { Command4_Click(Integer(i)); });
        });
    }

    // The alarm frames lie over each tile's picture and text, the lower row's stopping short of
    // the buttons.
    for (int i = 0; i < kChannelCount; ++i) {
        const int row = i / 8;
        const int column = i % 8;
        const int bottom =
            row == 0 ? kLabelRowTop[0] + kLabelSize.height() + kAlarmFrameMargin : kButtonRowTop[0];
        AlarmFrames[i] = new AlarmFrame(
            this,
            {[this, i] {
                 this->station.command({station_command::Acknowledge{i}, command_by::kWindow});
             },
             [this, i](std::chrono::seconds duration) {
                 this->station.command({station_command::Shelve{i, duration}, command_by::kWindow});
             }});
        AlarmFrames[i]->setGeometry(
            QRect(QPoint(kTileColumnLeft[column] - kAlarmFrameMargin,
                         kPictureRowTop[row] - kAlarmFrameMargin),
                  QPoint(kTileColumnLeft[column] + kPictureSize.width() + kAlarmFrameMargin - 1,
                         bottom - 1)));
        AlarmFrames[i]->hide();
    }

    // Labels 8..15 reach into the upper button row; a button must take its whole area's clicks.
    for (QPushButton* button : Command4) {
        button->raise();
    }

    Text1 = new QLineEdit(kDefaultWorkbookPath, this);
    Text1->setGeometry(8, 600, 305, 19);
    Text1->setAccessibleName(QStringLiteral("Workbook path"));
    keepDefaultLook(Text1, focusFrameStyle);

    Command2 = new QPushButton(QStringLiteral("^ ---> Start"), this);
    Command2->setGeometry(8, 624, 305, 25);
    Command2->setToolTip(
        QStringLiteral("Прочитать настройки из файла и начать работу To read through adjustments "
                       "from a file and to begin work"));
    keepDefaultLook(Command2, focusFrameStyle);
    connect(Command2, &QPushButton::clicked, this,
            [this] { this->station.RunEntryPoint([this] { Command2_Click(); }); });

    Label3 = new QLabel(QString(51, QLatin1Char('.')), this);
    Label3->setGeometry(16, 648, 753, 25);
    styleStationLabel(Label3, stationLabelFont(false),
                      QApplication::palette().color(QPalette::HighlightedText));
    // Its name is its text, the status itself.
    Label3->setAccessibleDescription(QStringLiteral("Status line"));

    Command1 = new QPushButton(QStringLiteral("Report"), this);
    Command1->setGeometry(776, 648, 73, 25);
    keepDefaultLook(Command1, focusFrameStyle);
    connect(Command1, &QPushButton::clicked, this,
            [this] { this->station.RunEntryPoint([this] { Command1_Click(); }); });

    Command3 = new QPushButton(QStringLiteral("Exit"), this);
    Command3->setGeometry(848, 648, 65, 25);
    keepDefaultLook(Command3, focusFrameStyle);
    connect(Command3, &QPushButton::clicked, this,
            [this] { this->station.RunEntryPoint([this] { Command3_Click(); }); });

    setTabOrder(Text1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command1);
    setTabOrder(Command1, Command4[0]);
    for (int i = 1; i < kChannelCount; ++i) {
        setTabOrder(Command4[i - 1], Command4[i]);
    }
    setTabOrder(Command4[kChannelCount - 1], AlarmFrames[0]);
    for (int i = 1; i < kChannelCount; ++i) {
        setTabOrder(AlarmFrames[i - 1], AlarmFrames[i]);
    }
    Text1->setFocus();

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this,
            [this] { this->station.RunEntryPoint([this] { Timer1_Timer(); }); });

    // The unacknowledged alarms' frames flash at 1 Hz: lit for half of each second.
    AlarmFlash = new QTimer(this);
    AlarmFlash->setInterval(500);
    connect(AlarmFlash, &QTimer::timeout, this, [this] {
        alarmFlashLit_ = !alarmFlashLit_;
        for (AlarmFrame* frame : AlarmFrames) {
            frame->setFlashPhase(alarmFlashLit_);
        }
    });

    // The frame is not known before the window is shown, so the client area is what is centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, kClientArea,
                                        screen->availableGeometry()));
    }
    station.subscribe(subscriber_);
}

Form1::~Form1() {
    station.unsubscribe(subscriber_);
}

void Form1::Command2_Click() {
    station.command({station_command::Start{Text1->text()}, command_by::kWindow});
}

void Form1::Command3_Click() {
    Timer1->stop();
    AlarmFlash->stop();
    station.command({station_command::Exit{}, command_by::kWindow});
}

void Form1::Command4_Click(Integer index) {
    station.command({station_command::Switch{index}, command_by::kWindow});
}

void Form1::Form_Paint() {}

void Form1::WorkbookTrouble(const QString& pathBoxText) {
    Text1->setText(pathBoxText);
}

void Form1::StartControlsGone() {
    // Left to Qt, the focus would pass on to the next button of the tab order, Exit: one key from
    // ending the station. The window itself takes no key.
    setFocus(Qt::OtherFocusReason);
    Command2->setVisible(false);
    Text1->setVisible(false);
    Command2->setEnabled(false);
}

void Form1::ShowCaption(const QString& caption) {
    setWindowTitle(caption);
    if (caption.isEmpty()) {
        clearX11WindowName(*this);
    }
}

void Form1::ReportStarting(const QString& reportPath) {
    reportPath_ = reportPath;
}

void Form1::ShowTextDisplay(Integer channel) {
    Label2[channel]->setEnabled(true);
    Label2[channel]->setVisible(true);
}

void Form1::ShowPictureDisplay(Integer channel) {
    Image1[channel]->setEnabled(true);
    Image1[channel]->setVisible(true);
}

void Form1::ShowManualButton(Integer channel) {
    Command4[channel]->setEnabled(true);
    Command4[channel]->setVisible(true);
}

void Form1::StartIconAnimation() {
    Timer1->start();
}

// A screen reader and a UI test find a tile by its channel and read its state from the name:
// "Channel 3: Outlet valve closed"; a tile without a text names its picture's file.
void Form1::ShowChannelText(Integer channel, const QString& text) {
    Label2[channel]->setText(text);
    textShown_[channel] = true;
    Label2[channel]->setAccessibleName(channelName(channel) + QStringLiteral(": ") + text);
    Image1[channel]->setAccessibleName(Label2[channel]->accessibleName());
}

void Form1::ShowChannelPicture(Integer channel, const QString& stationPath,
                               const paths::FoundFile& file) {
    Image1[channel]->setPixmap(Pictures.LoadFoundPicture(stationPath, file));
    if (!textShown_[channel]) {
        Image1[channel]->setAccessibleName(
            channelName(channel) + QStringLiteral(": ") +
            stationPath.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1));
    }
}

void Form1::ShowManualCaption(Integer channel, const QString& caption) {
    Command4[channel]->setText(caption);
}

void Form1::ShowManualTooltip(Integer channel, const QString& tooltip) {
    Command4[channel]->setToolTip(tooltip);
}

void Form1::ShowStatusLine(const QString& text) {
    Label3->setText(text);
}

void Form1::StationEnding(const QString& message) {
    Timer1->stop();
    Errors.showError(windowTitle(), message);
}

void Form1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    Form_Paint();
}

// With the focus on the window itself, Tab goes to the first element of the tab order that is
// shown and Shift+Tab to the last, wherever Qt's focus chain has put the window.
bool Form1::focusNextPrevChild(bool next) {
    if (focusWidget() != this) {
        return QWidget::focusNextPrevChild(next);
    }
    const auto takesTab = [this](QWidget* widget) {
        return widget != this && (widget->focusPolicy() & Qt::TabFocus) &&
               widget->isVisibleTo(this) && widget->isEnabled();
    };
    QWidget* candidate = next ? Text1 : Text1->previousInFocusChain();
    for (QWidget* first = candidate; !takesTab(candidate);) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == first) {
            return false;
        }
    }
    candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Form1::closeEvent(QCloseEvent* event) {
    event->accept();
    Command3_Click();
}
