/*
 * Drives the panel as a user does, with mouse clicks, and as the program does, with whole words,
 * and watches the inputSwitched signal, which must come from the clicks and not from the words.
 */
#include "panel/simulator_panel.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(SimulatorPanelTest, ClickingASwitchAtItsCentreFlipsThatInput) {
    SimulatorPanel panel;
    panel.show();
    QSignalSpy switched(&panel, &SimulatorPanel::inputSwitched);
    for (int channel : {0, 5, 8, 15}) {
        QWidget* target = panel.childAt(SimulatorPanel::inputSwitchCentre(channel));
        ASSERT_EQ(target, panel.inputSwitch(channel)) << channel;
        // A switch starts off, so the first click gives true and the second false, and the channel
        // is left as it was.
        QTest::mouseClick(target, Qt::LeftButton);
        QTest::mouseClick(target, Qt::LeftButton);
    }
    const QList<QList<QVariant>> expected{{0, true}, {0, false}, {5, true},  {5, false},
                                          {8, true}, {8, false}, {15, true}, {15, false}};
    EXPECT_EQ(QList<QList<QVariant>>(switched), expected);
}

TEST(SimulatorPanelTest, ShowingTheModuleWordsSendsNothingBack) {
    SimulatorPanel panel;
    QSignalSpy switched(&panel, &SimulatorPanel::inputSwitched);
    // 0x8021 has bits 15, 5 and 0 set, and bit n belongs to channel n.
    panel.showInputs(0x8021);
    EXPECT_TRUE(panel.inputSwitch(0)->isChecked());
    EXPECT_TRUE(panel.inputSwitch(5)->isChecked());
    EXPECT_TRUE(panel.inputSwitch(15)->isChecked());
    EXPECT_FALSE(panel.inputSwitch(1)->isChecked());
    panel.showOutputs(0x0104);
    EXPECT_EQ(panel.shownOutputs(), 0x0104);
    EXPECT_TRUE(switched.isEmpty());
}

}  // namespace
