// The alarm layer on the real station core and window: frames, tooltips, the status line, the
// sound's repeats, and what a click, the keys and the context menu do.

#include "poll_fixture.h"

#include "alarms/alarm_board.h"
#include "ui/alarm_frame.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace {

class AlarmWindowTest : public PollFixture {
  protected:
    AlarmWindowTest() {
        configure(14, 1, 0, 0);  // "Channel 14 on" is the alarm text
        Station& station = form().station;
        station.WallNow = [this] { return kStart.addMSecs(elapsed_.count()); };
        station.MonotonicNow = [this] { return std::chrono::steady_clock::time_point(elapsed_); };
        // Channel 14 at 1, priority 1, its sound again every 10 s; channel 15 at 0, priority 2.
        station.StartAlarms(AlarmSettings{{{14, 1, 1, 10}, {15, 0, 2, 0}}});
    }

    // Start-up's poll of every channel, reading `word`.
    void firstPoll(std::int32_t word) {
        watched.link.inputWords.push_back(word);
        form().station.NahOpros();
    }

    // A poll some time after the last one, reading `word`.
    void pollAfter(std::chrono::milliseconds wait, std::int32_t word) {
        elapsed_ += wait;
        watched.link.inputWords.push_back(word);
        form().station.Timer2_Timer();
    }
    int soundsPlayed() { return int(watched.takeTrace().count(QStringLiteral("Command sound"))); }
    AlarmFrame& frame(int channel) { return *form().AlarmFrames[channel]; }
    const AlarmStatus& alarm(int channel) { return *form().station.Alarms()->status(channel); }
    bool reported(const QString& text) {
        QFile report(drive.local(QStringLiteral("Quorvanta/Poll.txt")));
        return report.open(QIODevice::ReadOnly) && report.readAll().contains(text.toUtf8());
    }
    QAction* action(int channel, const char* text) {
        for (QAction* action : frame(channel).actions()) {
            if (action->text() == QLatin1String(text)) {
                return action;
            }
        }
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }

    const QDateTime kStart =
        QDateTime::fromString(QStringLiteral("2026-12-18T15:00:00.000Z"), Qt::ISODateWithMs);
    std::chrono::milliseconds elapsed_{std::chrono::hours(1)};
};

TEST_F(AlarmWindowTest, FramesFollowTheAlarmsAndTheOperator) {
    EXPECT_TRUE(form().AlarmFrames[0]->isHidden());
    EXPECT_FALSE(frame(14).isHidden());
    firstPoll(0);
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::None);
    EXPECT_EQ(frame(15).look(), AlarmFrame::Look::Flashing);
    EXPECT_EQ(frame(15).colour(), QColor(255, 140, 0));
    EXPECT_EQ(form().Label3->text(),
              QStringLiteral("Alarm: Channel 15 (priority 2); 1 not acknowledged"));

    pollAfter(std::chrono::seconds(1), 1 << 14);
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::Flashing);
    EXPECT_EQ(frame(14).colour(), QColor(255, 0, 0));
    EXPECT_TRUE(frame(14).toolTip().startsWith(
        QStringLiteral("Channel 14 on: alarm, not acknowledged, priority 1, since ")))
        << frame(14).toolTip().toStdString();
    EXPECT_EQ(form().Label3->text(),
              QStringLiteral("Alarm: Channel 14 on (priority 1); 2 not acknowledged"));
    // The flashing frame is drawn in the lit half of each second only.
    EXPECT_TRUE(form().AlarmFlash->isActive());
    EXPECT_EQ(form().AlarmFlash->interval(), 500);
    frame(14).setFlashPhase(false);
    EXPECT_FALSE(frame(14).lit());
    frame(14).setFlashPhase(true);
    EXPECT_TRUE(frame(14).lit());

    // Its sound again 10 s after the change, not before; channel 15 does not repeat.
    watched.takeTrace();
    pollAfter(std::chrono::milliseconds(9500), 1 << 14);
    EXPECT_EQ(soundsPlayed(), 0);
    pollAfter(std::chrono::milliseconds(500), 1 << 14);
    EXPECT_EQ(soundsPlayed(), 1);

    // A click acknowledges: a steady frame, the entry, no more repeats.
    QTest::mouseClick(&frame(14), Qt::LeftButton, {}, frame(14).rect().center());
    EXPECT_EQ(alarm(14).state, AlarmState::Acked);
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::Steady);
    EXPECT_TRUE(frame(14).lit());
    EXPECT_TRUE(frame(14).toolTip().endsWith(QStringLiteral(", by window")));
    EXPECT_TRUE(reported(QStringLiteral("Channel 14 on: alarm acknowledged (by window)")));
    EXPECT_EQ(form().Label3->text(),
              QStringLiteral("Alarm: Channel 15 (priority 2); 1 not acknowledged"));
    watched.takeTrace();
    pollAfter(std::chrono::seconds(30), 1 << 14);
    EXPECT_EQ(soundsPlayed(), 0);
    EXPECT_FALSE(action(14, "Acknowledge")->isEnabled());
    EXPECT_FALSE(action(14, "Unshelve")->isEnabled());

    // Space on the focused tile acknowledges; with none unacknowledged the summary goes.
    frame(15).setFocus();
    QTest::keyClick(&frame(15), Qt::Key_Space);
    EXPECT_EQ(alarm(15).state, AlarmState::Acked);
    EXPECT_EQ(form().Label3->text(), QString());

    // The context menu shelves for 8 h (kept in the station folder) and unshelves.
    action(14, "Shelve for 8 h")->trigger();
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::Shelved);
    EXPECT_EQ(frame(14).colour(), QColor(160, 160, 160));
    EXPECT_TRUE(frame(14).toolTip().contains(QStringLiteral(", until ")));
    EXPECT_TRUE(reported(QStringLiteral("Channel 14 on: alarm shelved for 8 h (by window)")));
    QFile kept(drive.local(QStringLiteral("Quorvanta/Poll.alarms")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("\"channel\": 14"));
    ASSERT_TRUE(action(14, "Unshelve")->isEnabled());
    action(14, "Unshelve")->trigger();
    EXPECT_EQ(alarm(14).state, AlarmState::Unacked);
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::Flashing);
    EXPECT_TRUE(reported(QStringLiteral("Channel 14 on: alarm unshelved (by window)")));

    // A failure on the status line is not hidden by the summary; news that it is over is.
    form().station.SetStatusLine(QStringLiteral("COM1 module 01: no reply within 200 ms"));
    pollAfter(std::chrono::seconds(1), 0);
    EXPECT_EQ(alarm(14).state, AlarmState::RtnUnacked);
    EXPECT_EQ(frame(14).look(), AlarmFrame::Look::Flashing);
    EXPECT_EQ(form().Label3->text(), QStringLiteral("COM1 module 01: no reply within 200 ms"));
    form().station.SetStatusLine(QStringLiteral("COM1 module 01: answers again"),
                                 NoticeKind::Recovery);
    pollAfter(std::chrono::seconds(1), 1 << 14);
    EXPECT_EQ(form().Label3->text(),
              QStringLiteral("Alarm: Channel 14 on (priority 1); 1 not acknowledged"));
}

}  // namespace
