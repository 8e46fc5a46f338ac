/*
 * Calls Command4_Click directly and checks what a click does to the output line, the report, the
 * button and the polling timer. Link writes, report entries, caption changes and timer switches
 * land in one ordered trace, which takeTrace hands over and empties. ManualState carries a
 * channel's state from one click to the next and decides the direction of the switch.
 */
#include "poll_fixture.h"

#include <QPushButton>
#include <QTimer>

namespace {

class ManualControlTest : public PollFixture {
  protected:
    ManualControlTest() {
        state().ChannelCaption[2] = QStringLiteral("Pump");
        state().ChannelCaption[11] = QStringLiteral("Valve");
        form().Command4[2]->setText(QStringLiteral("Pump On"));
        form().Command4[11]->setText(QStringLiteral("Valve On"));
        // The timer runs before the reset, so the pause made by a click shows as "Timer2: false"
        // and the trace starts at the click.
        form().Timer2->start();
        watched.watcher->reset();
    }
};

TEST_F(ManualControlTest, FirstClickSwitchesOnAndSecondSwitchesOff) {
    form().Command4_Click(2);

    // Polling pauses for the output writes and resumes before the report entry. The caption then
    // offers the opposite command: with Pump on it reads Pump Off, while the tooltip tells the
    // present state.
    QStringList expected{QStringLiteral("Timer2: false")};
    expected << fire(2, true) << QStringLiteral("Timer2: true") << entry(QStringLiteral("Pump On"))
             << QStringLiteral("Command4(2): Pump Off");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(state().ManualState[2], 1);
    EXPECT_EQ(state().LastManualChannel, 2);
    EXPECT_EQ(form().Command4[2]->toolTip(),
              QStringLiteral("Output 2 is on. Click to switch it off."));

    form().Command4_Click(2);

    expected = QStringList{QStringLiteral("Timer2: false")};
    expected << fire(2, false) << QStringLiteral("Timer2: true")
             << entry(QStringLiteral("Pump Off")) << QStringLiteral("Command4(2): Pump On");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(state().ManualState[2], 0);
    EXPECT_EQ(form().Command4[2]->toolTip(),
              QStringLiteral("Output 2 is off. Click to switch it on."));
}

TEST_F(ManualControlTest, ChannelsKeepTheirOwnState) {
    form().Command4_Click(2);
    form().Command4_Click(11);
    form().Command4_Click(2);
    form().Command4_Click(11);
    // Channel 2 has had two clicks and ends at 0; this third click on channel 11 ends it at 1. One
    // state shared by both would give other writes.
    form().Command4_Click(11);

    EXPECT_EQ(state().ManualState[2], 0);
    EXPECT_EQ(state().ManualState[11], 1);
    EXPECT_EQ(form().Command4[2]->text(), QStringLiteral("Pump On"));
    EXPECT_EQ(form().Command4[11]->text(), QStringLiteral("Valve Off"));
    QStringList writes;
    QStringList entries;
    for (const QString& call : watched.takeTrace()) {
        if (call.startsWith(QStringLiteral("OutputChannel ")) ||
            call.startsWith(QStringLiteral("WriteOutputBit"))) {
            writes << call;
        } else if (call.startsWith(QStringLiteral("Report: "))) {
            entries << call;
        }
    }
    EXPECT_EQ(
        writes,
        (QStringList{QStringLiteral("OutputChannel 2"), QStringLiteral("WriteOutputBit(true)"),
                     QStringLiteral("OutputChannel 11"), QStringLiteral("WriteOutputBit(true)"),
                     QStringLiteral("OutputChannel 2"), QStringLiteral("WriteOutputBit(false)"),
                     QStringLiteral("OutputChannel 11"), QStringLiteral("WriteOutputBit(false)"),
                     QStringLiteral("OutputChannel 11"), QStringLiteral("WriteOutputBit(true)")}));
    EXPECT_EQ(entries,
              (QStringList{entry(QStringLiteral("Pump On")), entry(QStringLiteral("Valve On")),
                           entry(QStringLiteral("Pump Off")), entry(QStringLiteral("Valve Off")),
                           entry(QStringLiteral("Valve On"))}));
}

TEST_F(ManualControlTest, EmptyCaptionLeavesTheBareCommand) {
    // The constructor sets no caption for channel 0, so the command's own leading space stays in
    // the entry and on the button.
    form().Command4_Click(0);

    const QStringList trace = watched.takeTrace();
    EXPECT_TRUE(trace.contains(entry(QStringLiteral(" On"))));
    EXPECT_EQ(form().Command4[0]->text(), QStringLiteral(" Off"));
}

TEST_F(ManualControlTest, ClickWhilePollingIsStoppedSendsTheCommandAndResumesPolling) {
    form().Timer2->stop();
    watched.watcher->reset();

    form().Command4_Click(11);

    // No "Timer2: false" comes first because the timer was already stopped, yet the click still
    // ends by starting it.
    QStringList expected = fire(11, true);
    expected << QStringLiteral("Timer2: true") << entry(QStringLiteral("Valve On"))
             << QStringLiteral("Command4(11): Valve Off");
    EXPECT_EQ(watched.takeTrace(), expected);
}

// Any nonzero state counts as on, so the next click switches the channel off.
TEST_F(ManualControlTest, NonzeroStateCountsAsOn) {
    // A click that compared with exactly 1 would take -1 as off and report Pump On.
    state().ManualState[2] = -1;

    form().Command4_Click(2);

    EXPECT_TRUE(watched.takeTrace().contains(entry(QStringLiteral("Pump Off"))));
    EXPECT_EQ(state().ManualState[2], 0);
}

}  // namespace
