/*
 * Checks the simulator panel as a widget and the function that places it beside the station's
 * window. The widget tests build the panel in its column layouts and compare real clicks, label
 * texts and switch states with what the panel's static geometry and signals promise. The placement
 * tests need no window: they pass plain rectangles to placePanel and check the layout it picks,
 * the two positions and the overlap flag.
 */
#include "panel/simulator_panel.h"
#include "panel/panel_placement.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

namespace {

TEST(SimulatorPanelTest, ClickingASwitchAtItsCentreFlipsThatInputInEveryLayout) {
    for (const int columns : SimulatorPanel::kLayoutColumns) {
        SimulatorPanel panel(columns);
        // The panel must be visible first, because childAt passes over hidden children.
        panel.show();
        EXPECT_EQ(panel.width(), SimulatorPanel::widthFor(columns));
        QSignalSpy switched(&panel, &SimulatorPanel::inputSwitched);
        for (int channel : {0, 5, 8, 15}) {
            QWidget* target = panel.childAt(SimulatorPanel::inputSwitchCentre(channel, columns));
            ASSERT_EQ(target, panel.inputSwitch(channel)) << channel << " in " << columns;
            EXPECT_TRUE(panel.rect().contains(SimulatorPanel::outputLampRect(channel, columns)));
            // Two clicks report both directions and leave the switch as it was, so the expected
            // list holds an on and an off entry per channel.
            QTest::mouseClick(target, Qt::LeftButton);
            QTest::mouseClick(target, Qt::LeftButton);
        }
        const QList<QList<QVariant>> expected{{0, true}, {0, false}, {5, true},  {5, false},
                                              {8, true}, {8, false}, {15, true}, {15, false}};
        EXPECT_EQ(QList<QList<QVariant>>(switched), expected) << columns;
    }
}

// No text runs past the panel's edge: prose wraps, a device path is shortened in the middle and
// its line's tooltip keeps it whole.
TEST(SimulatorPanelTest, DescriptionFitsEveryLayoutAndKeepsTheWholePathInItsTooltip) {
    // The path has no spaces, so word wrapping cannot make it fit a narrow panel.
    const QString path =
        QStringLiteral("/dev/serial/by-id/usb-0403_6001-FT232R_USB_UART_A10KXYZ-if00");
    const QStringList lines{QStringLiteral("7051 input module at address 1 on COM1, checksum on"),
                            QStringLiteral("bus ") + path};
    for (const int columns : SimulatorPanel::kLayoutColumns) {
        SimulatorPanel panel(columns);
        panel.setDescription(lines);
        panel.show();
        ASSERT_EQ(panel.descriptionLines().size(), 2);
        for (QLabel* line : panel.descriptionLines()) {
            EXPECT_TRUE(panel.rect().contains(line->geometry())) << columns;
            // A wrapped label breaks at spaces, so the line fits when each single word is no wider
            // than the label.
            for (const QString& shown : line->text().split(QLatin1Char(' '))) {
                EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width())
                    << qPrintable(shown) << " in " << columns;
            }
        }
        QLabel* bus = panel.descriptionLines()[1];
        // Text widths depend on the font, so the first layout may show the path whole or
        // shortened; every other layout has to shorten it. A tooltip is expected only where
        // something was cut.
        if (bus->text() != lines[1]) {
            EXPECT_TRUE(bus->text().startsWith(QStringLiteral("bus /dev/")));
            EXPECT_TRUE(bus->text().contains(QChar(0x2026))) << qPrintable(bus->text());
            EXPECT_EQ(bus->toolTip().toStdString(), lines[1].toStdString());
        } else {
            EXPECT_TRUE(bus->toolTip().isEmpty());
            EXPECT_EQ(columns, SimulatorPanel::kLayoutColumns[0]) << "the path fits only there";
        }
        EXPECT_TRUE(panel.descriptionLines()[0]->toolTip().isEmpty())
            << "prose is wrapped, not shortened";
    }
}

// The station's frame (913 x 677 and a title bar) centred on common screens: side by side always,
// the station centred unless it may move, the panel as wide as the room allows.
TEST(PanelPlacementTest, PanelAndStationNeverOverlap) {
    const QList<QSize> panels{{464, 400}, {240, 600}, {128, 1000}};
    // The layout is an index into the panel sizes, and the free width decides it. Beside a centred
    // station, 1920 leaves (1920 - 913) / 2 = 503 and takes the 464 panel, 1600 leaves 343 and
    // takes 240, 1280 leaves 183 and takes 128. A station that may move frees the whole rest on
    // one side: 1600 - 913 = 687 takes 464, and 1280 - 913 = 367 takes 240.
    const struct {
        QSize screen;
        bool stationMayMove;
        int layout;
    } cases[] = {
        {{1920, 1080}, false, 0}, {{1920, 1080}, true, 0},  {{1600, 1000}, false, 1},
        {{1600, 1000}, true, 0},  {{1280, 1024}, false, 2}, {{1280, 1024}, true, 1},
    };
    for (const auto& test : cases) {
        const QRect room(QPoint(0, 0), test.screen);
        const QRect station =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(913, 700), room);
        const PanelPlacement placement = placePanel(room, station, panels, test.stationMayMove);
        const QRect panel(placement.panel, panels[placement.layout]);
        const QRect placed(placement.station, station.size());
        const std::string name = QStringLiteral("%1x%2%3")
                                     .arg(test.screen.width())
                                     .arg(test.screen.height())
                                     .arg(test.stationMayMove ? " demo" : "")
                                     .toStdString();
        EXPECT_FALSE(placement.overlaps) << name;
        EXPECT_EQ(placement.layout, test.layout) << name;
        EXPECT_FALSE(panel.intersects(placed)) << name;
        EXPECT_TRUE(room.contains(panel)) << name;
        EXPECT_TRUE(room.contains(placed)) << name;
        if (!test.stationMayMove) {
            EXPECT_EQ(placed, station) << name;
        }
    }
}

TEST(PanelPlacementTest, TooSmallAScreenIsSaid) {
    const QRect room(0, 0, 1024, 768);
    const QRect station(55, 45, 913, 677);
    // Even a moved station leaves only 1024 - 913 = 111 beside it and 768 - 677 = 91 below, too
    // little for either panel. The last layout is then used, still wholly on the screen, and the
    // overlap is reported.
    const PanelPlacement placement = placePanel(room, station, {{464, 400}, {240, 600}}, true);
    EXPECT_TRUE(placement.overlaps);
    EXPECT_EQ(placement.layout, 1);
    EXPECT_TRUE(room.contains(QRect(placement.panel, QSize(240, 600))));
}

TEST(SimulatorPanelTest, ShowingTheModuleWordsSendsNothingBack) {
    SimulatorPanel panel;
    QSignalSpy switched(&panel, &SimulatorPanel::inputSwitched);
    // 0x8021 has bits 0, 5 and 15 set. Setting switches from the module's word must not look like
    // a click, or each update shown would go out again as a new command.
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
