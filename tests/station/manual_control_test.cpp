/*
 * Checks what one manual switching command does to a channel: the output bit written over the
 * link, the report entry, the button's text and the stored state. Commands go in through the
 * button handler Command4_Click or straight through the station's command(). The watcher records
 * their effects in order, and the tests compare that trace and then the remaining state. The
 * report names the command just carried out, while the button then offers the opposite one, so the
 * two texts always differ.
 */
#include "poll_fixture.h"

#include <QPushButton>
#include <QTimer>

namespace {

class ManualControlTest : public PollFixture {
  protected:
    // The base fixture is already built when this runs, so the settings here add to it. The reset
    // comes last to keep this preparation out of the traces compared below.
    ManualControlTest() {
        state().ChannelCaption[2] = QStringLiteral("Pump");
        state().ChannelCaption[11] = QStringLiteral("Valve");
        form().Command4[2]->setText(QStringLiteral("Pump On"));
        form().Command4[11]->setText(QStringLiteral("Valve On"));
        form().station.Timer2->start();
        watched.watcher->reset();
    }
};

TEST_F(ManualControlTest, FirstClickSwitchesOnAndSecondSwitchesOff) {
    form().Command4_Click(2);

    // The trace is compared whole, so order counts: link accesses first, then the report entry,
    // then the new button text.
    QStringList expected = fire(2, true);
    expected << entry(QStringLiteral("Pump On")) << QStringLiteral("Command4(2): Pump Off");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(state().ManualState[2], 1);
    EXPECT_EQ(form().Command4[2]->toolTip(),
              QStringLiteral("Output 2 is on. Click to switch it off."));

    form().Command4_Click(2);

    expected = fire(2, false);
    expected << entry(QStringLiteral("Pump Off")) << QStringLiteral("Command4(2): Pump On");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(state().ManualState[2], 0);
    EXPECT_EQ(form().Command4[2]->toolTip(),
              QStringLiteral("Output 2 is off. Click to switch it on."));
}

// Channel 2 gets two clicks and ends off; channel 11 gets three and ends on. Interleaving them
// would expose a state shared between channels.
TEST_F(ManualControlTest, ChannelsKeepTheirOwnState) {
    form().Command4_Click(2);
    form().Command4_Click(11);
    form().Command4_Click(2);
    form().Command4_Click(11);
    form().Command4_Click(11);

    EXPECT_EQ(state().ManualState[2], 0);
    EXPECT_EQ(state().ManualState[11], 1);
    EXPECT_EQ(form().Command4[2]->text(), QStringLiteral("Pump On"));
    EXPECT_EQ(form().Command4[11]->text(), QStringLiteral("Valve Off"));
    // Output accesses and report entries are split into two lists, so each keeps its own order and
    // other trace lines, such as button texts, are ignored.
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

// Channel 0 has no caption set, so the text is only the command word with its leading space.
TEST_F(ManualControlTest, EmptyCaptionLeavesTheBareCommand) {
    form().Command4_Click(0);

    const QStringList trace = watched.takeTrace();
    EXPECT_TRUE(trace.contains(entry(QStringLiteral(" On"))));
    EXPECT_EQ(form().Command4[0]->text(), QStringLiteral(" Off"));
}

// Only start-up starts the poll timer: a command neither stops nor restarts it.
TEST_F(ManualControlTest, ClickWhileThePollTimerIsStoppedSendsTheCommandAndLeavesTheTimerAlone) {
    form().station.Timer2->stop();
    watched.watcher->reset();

    form().Command4_Click(11);

    QStringList expected = fire(11, true);
    expected << entry(QStringLiteral("Valve On")) << QStringLiteral("Command4(11): Valve Off");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_FALSE(form().station.Timer2->isActive());
}

// Who gave a command shows in its report entry, unless it came from the window.
TEST_F(ManualControlTest, ACommandNotFromTheWindowNamesWhoGaveIt) {
    // The rows share one station and build on each other: the state runs on, off, on, off, so
    // reordering or removing a row changes the expected word in the later ones.
    const struct {
        QString by;
        QString entry;
    } cases[] = {
        {QStringLiteral("window"), QStringLiteral("Pump On")},
        {QStringLiteral("plant link"), QStringLiteral("Pump Off (by plant link)")},
        {QStringLiteral("plant link alice"), QStringLiteral("Pump On (by plant link alice)")},
        {QStringLiteral("modbus 10.0.0.7"), QStringLiteral("Pump Off (by modbus 10.0.0.7)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by.toStdString());
        form().station.command({station_command::Switch{2}, c.by});

        const QStringList trace = watched.takeTrace();
        EXPECT_TRUE(trace.contains(entry(c.entry))) << trace.join(u'\n').toStdString();
        // The button names the next command without `by`.
        EXPECT_FALSE(form().Command4[2]->text().contains(QStringLiteral("(by")));
    }
}

// Any nonzero state counts as on, so the next click switches the channel off.
TEST_F(ManualControlTest, NonzeroStateCountsAsOn) {
    // A value of -1 tells a test for nonzero apart from a comparison with 1; switching off then
    // stores exactly 0.
    state().ManualState[2] = -1;

    form().Command4_Click(2);

    EXPECT_TRUE(watched.takeTrace().contains(entry(QStringLiteral("Pump Off"))));
    EXPECT_EQ(state().ManualState[2], 0);
}

}  // namespace
