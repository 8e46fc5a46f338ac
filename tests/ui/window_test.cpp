/*
 * Checks the main window from outside: where its widgets sit, what they show on opening, how they
 * are drawn, how keyboard focus travels, what clicks and closing do, and what a screen reader
 * finds. Each test builds its own TestStation and works on the form in it, then reads the result
 * from widget state, grabbed pixels, the recorded calls or the recorded errors. Tests about focus
 * show and activate the window first, because Qt reports a focus widget for the application only
 * while a window is active.
 */
#include "demo_station.h"
#include "event_loop.h"
#include "station_fixture.h"
#include "temp_drive.h"
#include "ui/alarm_frame.h"
#include "ui/focus_frame_style.h"

#include "config/file_workbook_cursor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Activation is granted by the window system and arrives later, so this waits for it. A timeout
// marks the test as failed but does not stop it, and the focus checks that follow would then fail
// as well.
void showActive(Form1& form) {
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
}

}  // namespace

TEST(WindowLayoutTest, EveryElementSitsAtItsPlaceAndSize) {
    TestStation station;
    Form1& form = *station.form;

    struct Placement {
        QString element;
        QWidget* widget;
        QRect expected;
    };
    std::vector<Placement> table = {
        {"Text1", form.Text1, {8, 600, 305, 19}},
        {"Command2", form.Command2, {8, 624, 305, 25}},
        {"Label3", form.Label3, {16, 648, 753, 25}},
        {"Command1", form.Command1, {776, 648, 73, 25}},
        {"Command3", form.Command3, {848, 648, 65, 25}},
    };
    const int tileLeft[8] = {8, 120, 232, 344, 456, 568, 680, 800};
    const int buttonLeft[8] = {8, 112, 216, 320, 424, 528, 632, 736};
    const int pictureTop[2] = {48, 320};
    const int labelTop[2] = {208, 480};
    const int buttonTop[2] = {584, 616};
    const int buttonHeight[2] = {33, 29};
    // Channels fill two rows of eight, so the position tables cover indexes 0 to 15. Channel 9
    // gives row 1 and column 1: its picture is expected at (120, 320), its label at (120, 480) and
    // its button at (112, 616) with a height of 29. The buttons have their own column table
    // because they are spaced 104 pixels apart, not 112 like most tiles.
    for (int i = 0; i < kChannelCount; ++i) {
        const int row = i / 8;
        const int column = i % 8;
        const QString index = QStringLiteral("(%1)").arg(i);
        table.push_back(
            {"Image1" + index, form.Image1[i], {tileLeft[column], pictureTop[row], 97, 153}});
        table.push_back(
            {"Label2" + index, form.Label2[i], {tileLeft[column], labelTop[row], 97, 105}});
        table.push_back({"Command4" + index,
                         form.Command4[i],
                         {buttonLeft[column], buttonTop[row], 105, buttonHeight[row]}});
    }

    for (const Placement& placement : table) {
        EXPECT_EQ(placement.widget->geometry(), placement.expected)
            << placement.element.toStdString();
    }
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: 848 + 65 - 1 = 912,
    // and 913 is the window's width.
    EXPECT_EQ(form.Command3->geometry().right() + 1, form.width())
        << "Exit ends on the right edge of the client area";
}

TEST(WindowLaunchTest, OpensStoppedWithCaptionSizeAndCentre) {
    TestStation station;
    Form1& form = *station.form;

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvanta"));
    EXPECT_EQ(form.size(), QSize(913, 677));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the client area is fixed";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Both centres are rounded to whole pixels, and an odd width such as 913 cannot be centred
    // exactly on an even screen, so one pixel either way is accepted.
    const QPoint offCentre = form.geometry().center() - screen.center();
    EXPECT_LE(std::abs(offCentre.x()), 1);
    EXPECT_LE(std::abs(offCentre.y()), 1);

    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.station.Timer2->isActive());
    EXPECT_EQ(form.Timer1->interval(), 50);
    EXPECT_EQ(form.station.Timer2->interval(), 250);
    EXPECT_EQ(form.focusWidget(), form.Text1);
    EXPECT_TRUE(station.trace.calls.isEmpty()) << "nothing runs when the window opens";
}

TEST(WindowLaunchTest, StaticIconIsTheProgramsOwnImage) {
    TestStation station;
    const QImage expected(QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/icons/quorvanta.png"));
    // A file that cannot be loaded gives a null image, so the test stops here instead of comparing
    // the icon with nothing.
    ASSERT_FALSE(expected.isNull());
    const QImage shown = station.form->windowIcon().pixmap(QSize(32, 32)).toImage();
    // QImage counts images of different formats as unequal even when their pixels agree, so both
    // sides are brought to one format first.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
}

TEST(WindowLaunchTest, ShowsPathStartReportExitAndNothingOfTheChannels) {
    TestStation station;
    Form1& form = *station.form;

    EXPECT_EQ(form.Text1->text(), QStringLiteral("c:\\Quorvanta\\I-O.xls"));
    EXPECT_EQ(form.Command2->text(), QStringLiteral("^ ---> Start"));
    EXPECT_EQ(form.Command2->toolTip(),
              QStringLiteral("Прочитать настройки из файла и начать работу To read through "
                             "adjustments from a file and to begin work"));
    EXPECT_EQ(form.Label3->text(), QString(51, QLatin1Char('.')));
    EXPECT_EQ(form.Command1->text(), QStringLiteral("Report"));
    EXPECT_EQ(form.Command3->text(), QStringLiteral("Exit"));
    // The casts give the list a single element type, which the loop needs to deduce it. isHidden()
    // is asked and not isVisible(), because the window itself has not been shown here and
    // isVisible() would be false for its children whatever their own setting.
    for (QWidget* shown : {static_cast<QWidget*>(form.Text1), static_cast<QWidget*>(form.Command2),
                           static_cast<QWidget*>(form.Label3), static_cast<QWidget*>(form.Command1),
                           static_cast<QWidget*>(form.Command3)}) {
        EXPECT_FALSE(shown->isHidden()) << shown->metaObject()->className();
        EXPECT_TRUE(shown->isEnabled()) << shown->metaObject()->className();
    }

    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(form.Image1[i]->isHidden());
        EXPECT_FALSE(form.Image1[i]->isEnabled());
        EXPECT_TRUE(form.Image1[i]->pixmap().isNull());
        EXPECT_TRUE(form.Label2[i]->text().isEmpty());
        EXPECT_TRUE(form.Command4[i]->isHidden());
        EXPECT_FALSE(form.Command4[i]->isEnabled());
        EXPECT_TRUE(form.Command4[i]->text().isEmpty());
    }
}

TEST(WindowLookTest, LabelsDrawOnlyTheirTextOverTheBlue) {
    TestStation station;
    Form1& form = *station.form;
    const QColor blue(0, 0, 255);
    // The channel labels open empty, so text has to be set before its colour can be looked for.
    // Wide capitals have thick enough strokes to leave some pixels in the pure text colour, not
    // blended with the blue.
    form.Label2[3]->setText(QStringLiteral("MMMM"));
    form.Label3->setText(QStringLiteral("MMMMMMMM"));

    struct Case {
        QLabel* label;
        bool bold;
        QColor text;
    };
    const Case cases[] = {
        {form.Label2[3], true, QColor(255, 255, 0)},
        {form.Label3, false, QApplication::palette().color(QPalette::HighlightedText)},
    };
    // grab() renders the form with its children into a pixmap without the window being on screen,
    // so pixel positions here are form coordinates and match each label's geometry().
    const QImage window = form.grab().toImage();
    EXPECT_EQ(window.pixelColor(4, 4), blue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.name().toStdString());
        EXPECT_EQ(c.label->font().family(), QStringLiteral("MS Sans Serif"));
        EXPECT_EQ(c.label->font().styleHint(), QFont::SansSerif);
        EXPECT_DOUBLE_EQ(c.label->font().pointSizeF(), 9.75);
        EXPECT_EQ(c.label->font().bold(), c.bold);
        EXPECT_TRUE(c.label->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);

        const QRect box = c.label->geometry();
        // The Start button reaches one pixel into the status line, so not the top-left corner.
        EXPECT_EQ(window.pixelColor(box.topRight()), blue);
        EXPECT_EQ(window.pixelColor(box.bottomLeft()), blue);
        // One pixel of exactly the text colour is enough, and both loops stop at the first.
        // Smoothed glyph edges mix with the background and do not match.
        bool textDrawn = false;
        for (int y = box.top(); y <= box.bottom() && !textDrawn; ++y) {
            for (int x = box.left(); x <= box.right() && !textDrawn; ++x) {
                textDrawn = window.pixelColor(x, y) == c.text;
            }
        }
        EXPECT_TRUE(textDrawn);
    }
}

TEST(WindowLookTest, ButtonsAndPathBoxKeepTheDefaultColours) {
    TestStation station;
    Form1& form = *station.form;
    const QColor defaultWindow = QApplication::palette().color(QPalette::Window);
    for (QWidget* widget :
         {static_cast<QWidget*>(form.Text1), static_cast<QWidget*>(form.Command1),
          static_cast<QWidget*>(form.Command2), static_cast<QWidget*>(form.Command3),
          static_cast<QWidget*>(form.Command4[0])}) {
        EXPECT_EQ(widget->palette().color(QPalette::Window), defaultWindow)
            << widget->metaObject()->className();
    }
}

TEST(WindowLookTest, PictureFillsItsWholeBoxWhateverItsProportions) {
    // One small square, one very wide and one very tall picture. Scaling that kept proportions
    // would bring 400x50 down to 97x12 and leave the corners of the box blue, so the corner checks
    // below would fail.
    const QSize sizes[] = {{2, 2}, {400, 50}, {30, 900}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        TestStation station;
        QLabel* picture = station.form->Image1[9];
        QPixmap pixmap(size);
        pixmap.fill(Qt::red);
        picture->setPixmap(pixmap);
        picture->setEnabled(true);
        picture->show();

        const QImage shown = station.form->grab(picture->geometry()).toImage();
        ASSERT_EQ(shown.size(), QSize(97, 153));
        // The box is 97 by 153 pixels, so its last column is 96 and its last row 152; (48, 76) is
        // the exact middle.
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(96, 0), QPoint(0, 152), QPoint(96, 152), QPoint(48, 76)}) {
            EXPECT_EQ(shown.pixelColor(corner), QColor(Qt::red)) << corner.x() << "," << corner.y();
        }
    }
}

TEST(WindowFocusTest, TabMovesThroughPathStartExitReportThenShownManualButtons) {
    TestStation station;
    Form1& form = *station.form;
    showActive(form);
    ASSERT_EQ(QApplication::focusWidget(), form.Text1);

    // Each press is sent to whichever widget has the focus at that moment, so the list records the
    // path step by step from the current focus. The starting widget is not in it; it appears only
    // when the chain comes round to it again.
    const auto tabbing = [](int presses) {
        QList<QWidget*> visited;
        for (int n = 0; n < presses; ++n) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        return visited;
    };
    EXPECT_EQ(tabbing(4),
              (QList<QWidget*>{form.Command2, form.Command3, form.Command1, form.Text1}));

    // After start-up: path box and Start gone, the manual buttons of some channels shown.
    form.Text1->hide();
    form.Command2->hide();
    // One channel from each row. Tab passes over widgets that are hidden or disabled, so a button
    // must be both enabled and shown to be visited.
    for (int channel : {3, 9}) {
        form.Command4[channel]->setEnabled(true);
        form.Command4[channel]->show();
    }
    // Hiding the focused path box makes Qt move the focus by itself, so the starting point is set
    // explicitly. Four presses then go once round the chain, back to Exit.
    form.Command3->setFocus();
    EXPECT_EQ(tabbing(4),
              (QList<QWidget*>{form.Command1, form.Command4[3], form.Command4[9], form.Command3}));
}

// Started from the keyboard, the path box and Start go and the focus goes to the window itself,
// on no button: no key then switches an output or ends the station, and Tab walks the window's
// order from its first shown element, Exit, round to it again.
TEST(WindowFocusTest, AfterStartTheFocusIsOnTheWindowAndNoKeyActs) {
    // Declared before the station so that it is destroyed after it: the drive holds the demo files
    // that the station works with through a real workbook cursor.
    TempDrive drive;
    ASSERT_TRUE(copyDemoStation(drive.root()));
    TestStation station(std::make_unique<FileWorkbookCursor>());
    Form1& form = *station.form;
    showActive(form);
    QTest::keyClick(form.Text1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.Command2);
    QTest::keyClick(form.Command2, Qt::Key_Space);
    ASSERT_TRUE(form.Command2->isHidden()) << "Start failed: " << form.Text1->text().toStdString();
    ASSERT_TRUE(form.station.Timer2->isActive());

    EXPECT_EQ(QApplication::focusWidget(), &form);
    const auto manualStates = form.station.state.ManualState;
    // Start-up has already left calls in the trace. Emptying it here means that an output write
    // found below can only have come after this point.
    station.trace.calls.clear();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(QApplication::focusWidget(), &form);
        EXPECT_TRUE(form.station.Timer2->isActive()) << "the station goes on";
        EXPECT_EQ(form.station.state.ManualState, manualStates);
    }
    for (const QString& call : station.trace.calls) {
        EXPECT_FALSE(call.startsWith(QLatin1String("WriteOutputBit"))) << call.toStdString();
    }

    // The expected order is built from what start-up left showing: Exit, Report, the shown manual
    // buttons by channel, then the shown alarm frames. Exit is added again at the end, so one
    // press per entry covers the full circle and the step that closes it.
    QList<QWidget*> expected{form.Command3, form.Command1};
    for (QPushButton* button : form.Command4) {
        if (!button->isHidden()) {
            expected << button;
        }
    }
    for (AlarmFrame* frame : form.AlarmFrames) {
        if (!frame->isHidden()) {
            expected << frame;
        }
    }
    expected << form.Command3;
    QList<QWidget*> visited;
    for (qsizetype n = 0; n < expected.size(); ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    EXPECT_EQ(visited, expected);
    // Back on the window, Shift+Tab goes to the last.
    form.setFocus();
    QTest::keyClick(&form, Qt::Key_Backtab, Qt::ShiftModifier);
    // The last entry is the repeated Exit, so the one before it is the last widget in the chain.
    // With two manual buttons and no alarm frame the list has five entries, and index 3 is the
    // second button.
    EXPECT_EQ(QApplication::focusWidget(), expected[expected.size() - 2]);
    EXPECT_TRUE(station.errors.shown.isEmpty());
}

TEST(WindowHandlersTest, ManualButtonReportsItsChannel) {
    TempDrive drive;
    TestStation station;
    Form1& form = *station.form;
    station.useReport(QStringLiteral("c:\\Quorvanta\\test.txt"));
    drive.makeDir(QStringLiteral("Quorvanta"));
    showActive(form);
    for (int i = 0; i < kChannelCount; ++i) {
        form.Command4[i]->setEnabled(true);
        form.Command4[i]->show();
    }
    // As start-up leaves them, with the path box and Start gone; each button clicked on its top
    // pixel row, where the upper buttons meet the labels of the lower tiles.
    form.Text1->hide();
    form.Command2->hide();
    for (int i = 0; i < kChannelCount; ++i) {
        // Column 52 is the middle of a button 105 pixels wide. The lower labels start at 480 and
        // are 105 high, so their last row is 584, the first row of the upper buttons. childAt()
        // returns the topmost child there, which shows whether the button or the label would get
        // the click.
        const QPoint topRow = form.Command4[i]->geometry().topLeft() + QPoint(52, 0);
        QWidget* hit = form.childAt(topRow);
        EXPECT_EQ(hit, form.Command4[i]) << "channel " << i;
        // The point was computed in form coordinates, while mouseClick expects it relative to the
        // widget clicked, so it is mapped back to (52, 0) in the button.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&form, topRow));
        EXPECT_EQ(form.station.state.ManualState[i], 1) << "channel " << i;
    }
    EXPECT_TRUE(station.errors.shown.isEmpty());
}

TEST(WindowHandlersTest, ExitAndClosingEndTheLoopAtOnceTouchingNothing) {
    struct Case {
        const char* way;
        std::function<void(Form1&)> end;
    };
    const Case cases[] = {
        {"Exit button", [](Form1& form) { QTest::mouseClick(form.Command3, Qt::LeftButton); }},
        {"window closed", [](Form1& form) { form.close(); }},
    };
    // Only the window's own handling may end the loop here.
    QApplication::setQuitOnLastWindowClosed(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        TestStation station;
        Form1& form = *station.form;
        showActive(form);
        // The timer is started directly, without a start-up, so finding it inactive afterwards
        // shows that leaving the program stopped it.
        form.station.Timer2->start();  // polling runs

        // Set after the click or close has returned, so it proves that control came back from it
        // and that the loop then ended normally with code 0.
        bool exitReached = false;
        const int exitCode = runEventLoop([&] {
            c.end(form);
            exitReached = true;
        });

        EXPECT_TRUE(exitReached);
        EXPECT_EQ(exitCode, 0);
        EXPECT_FALSE(form.station.Timer2->isActive());
        for (const QString& call : station.trace.calls) {
            EXPECT_FALSE(call.startsWith(QLatin1String("WriteOutputBit"))) << call.toStdString();
        }
        EXPECT_TRUE(station.errors.shown.isEmpty());
    }
    // The setting belongs to the whole application and would outlast this test, so it is put back
    // to Qt's default for the tests that run after it.
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(WindowHandlersTest, UnhandledErrorIsShownAndEndsTheProgramWithFailure) {
    TestStation station;
    Form1& form = *station.form;
    form.Timer1->start();
    form.station.Timer2->start();

    // The exception must not leave RunEntryPoint: it has to come out as one recorded error and
    // exit code 1, where a normal exit gives 0. Both timers were started above so that their
    // stopping can be seen.
    const int exitCode = runEventLoop([&] {
        form.station.RunEntryPoint([] {
            throw StationError(ErrorKind::PermissionDenied, QStringLiteral("c:\\Quorvanta\\x.txt"));
        });
    });

    EXPECT_EQ(exitCode, 1);
    ASSERT_EQ(station.errors.shown.size(), 1);
    EXPECT_EQ(station.errors.shown[0].first, QStringLiteral("Quorvanta"));
    // The expected text is taken from an equal exception, so this checks that the message is
    // passed on unchanged and does not fix its wording.
    EXPECT_EQ(station.errors.shown[0].second,
              StationError(ErrorKind::PermissionDenied, QStringLiteral("c:\\Quorvanta\\x.txt"))
                  .message());
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_FALSE(form.station.Timer2->isActive());
}

// Whichever widget has the keyboard focus carries a yellow frame on its edge, which stands out on
// the window's blue, and a black line inside it on the button's face; no other widget has one.
TEST(WindowFocusTest, TheFocusedButtonOrPathBoxWearsAFrameThatStandsOutOnTheBlue) {
    TestStation station;
    Form1& form = *station.form;
    form.Command4[3]->setText(QStringLiteral("Outlet valve On"));
    form.Command4[3]->setEnabled(true);
    form.Command4[3]->show();
    showActive(form);

    const QColor yellow(255, 255, 0);
    // Samples the widget's area as drawn in the form: yellow one pixel in from the left, top and
    // right edges, and black at the first column past the yellow band. For the 73x25 Report button
    // the yellow points are (1, 12), (36, 1) and (71, 12). The bottom edge is not sampled.
    const auto framed = [&](QWidget* widget) {
        const QImage shown = form.grab(widget->geometry()).toImage();
        const int inside = FocusFrameStyle::kYellowWidth;
        const int middle = shown.height() / 2;
        return shown.pixelColor(1, middle) == yellow &&
               shown.pixelColor(shown.width() / 2, 1) == yellow &&
               shown.pixelColor(shown.width() - 2, middle) == yellow &&
               shown.pixelColor(inside, middle) == QColor(Qt::black);
    };
    for (QWidget* focused :
         {static_cast<QWidget*>(form.Text1), static_cast<QWidget*>(form.Command2),
          static_cast<QWidget*>(form.Command4[3])}) {
        SCOPED_TRACE(focused->metaObject()->className());
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        for (QWidget* widget :
             {static_cast<QWidget*>(form.Text1), static_cast<QWidget*>(form.Command2),
              static_cast<QWidget*>(form.Command1), static_cast<QWidget*>(form.Command3),
              static_cast<QWidget*>(form.Command4[3])}) {
            // Comparing with widget == focused checks both directions at once: the focused widget
            // must have the frame and the other four must not, so a frame left behind by the
            // previous round fails too.
            EXPECT_EQ(framed(widget), widget == focused) << widget->metaObject()->className();
        }
    }
}

namespace {

// The window's accessibility tree as a screen reader meets it: one line per element shown,
// "role: name", in tree order.
QStringList accessibleTree(QAccessibleInterface* node, int depth = 0) {
    QStringList lines;
    // An invisible node is dropped together with everything below it, since the recursion stops
    // here. Each level adds two spaces, so direct children of the window start with exactly two.
    if (!node || node->state().invisible) {
        return lines;
    }
    lines << QString(depth * 2, QLatin1Char(' ')) +
                 QStringLiteral("%1: %2").arg(node->role()).arg(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i) {
        lines << accessibleTree(node->child(i), depth + 1);
    }
    return lines;
}

}  // namespace

// A screen reader, and a UI test, find each tile by its channel and hear its state; the path box
// and the buttons by what they are.
TEST(WindowAccessibilityTest, TilesPathBoxAndButtonsHaveNames) {
    TestStation station;
    Form1& form = *station.form;
    showActive(form);
    const QString pathBox = QStringLiteral("%1: Workbook path").arg(QAccessible::EditableText);
    const QString start = QStringLiteral("%1: ^ ---> Start").arg(QAccessible::Button);
    const QString before =
        accessibleTree(QAccessible::queryAccessibleInterface(&form)).join(QLatin1Char('\n'));
    // Searches the joined text, where the path box line may follow any indent. The newline and two
    // spaces between the names require Start to be the very next element, as a direct child of the
    // window.
    EXPECT_TRUE(before.contains(pathBox + QStringLiteral("\n  ") + start)) << qPrintable(before);

    // As start-up leaves a text channel, a picture channel and a manual one.
    station.core->state.WinText[3] = 1;
    form.StartControlsGone();
    form.ShowTextDisplay(3);
    form.ShowPictureDisplay(3);
    form.ShowChannelText(3, QStringLiteral("Outlet valve closed"));
    form.ShowChannelPicture(3, QStringLiteral("c:\\Quorvanta\\Pic\\valve_closed.png"), {});
    form.ShowPictureDisplay(5);
    form.ShowChannelPicture(5, QStringLiteral("c:\\Quorvanta\\Pic\\pump_off.png"), {});
    form.ShowManualButton(3);
    form.ShowManualCaption(3, QStringLiteral("Outlet valve On"));

    const QStringList tree = accessibleTree(QAccessible::queryAccessibleInterface(&form));
    std::printf("%s\n", qPrintable(tree.join(QLatin1Char('\n'))));
    for (const QString& line :
         {QStringLiteral("  %1: Channel 3: Outlet valve closed").arg(QAccessible::Graphic),
          QStringLiteral("  %1: Channel 3: Outlet valve closed").arg(QAccessible::StaticText),
          QStringLiteral("  %1: Channel 5: pump_off.png").arg(QAccessible::Graphic),
          QStringLiteral("  %1: Outlet valve On").arg(QAccessible::Button)}) {
        EXPECT_TRUE(tree.contains(line)) << qPrintable(line);
    }
    // QStringList::contains() compares whole lines, unlike the substring search used before
    // start-up, so the two spaces of indent have to be added; without them this check would pass
    // even with the path box still showing.
    EXPECT_FALSE(tree.contains(QStringLiteral("  ") + pathBox)) << "hidden by start-up";
}
