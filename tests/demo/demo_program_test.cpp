// The real `quorvanta --demo` program: its folder, and under a real X server its windows.

#include "child_process.h"
#include "panel/simulator_panel.h"

#include "test_process.h"
#include "virtual_display.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// The station's title is also the beginning of the panel's title, so a search for the station's
// window must not settle for a title that merely starts with this text.
const QString kStation = QStringLiteral("Quorvanta");
const QString kPanel = QStringLiteral("Quorvanta simulator");
// The path is relative to the demo folder, and the tests put that folder in front of it.
const QString kReport = QStringLiteral("Quorvanta/Pumping station.txt");

// A file that cannot be opened gives the same empty array as an empty file. Polling code relies on
// this, since the report does not exist until the station has written it.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each returned line keeps its '\r', because the split is at '\n' only: "a\r\nb\r\n" gives "a\r"
// and "b\r". A last line whose '\n' is not yet written is dropped, so a report read in the middle
// of a write shows whole lines only. Splitting an empty array still gives one empty element, so
// removeLast() has something to remove and a missing file gives an empty list.
QList<QByteArray> reportLines(const QString& path) {
    QList<QByteArray> lines = readFile(path).split('\n');
    lines.removeLast();  // what follows the last line end
    return lines;
}

// `quorvanta --demo` in its own home directory, with the given extra environment.
class DemoProgram : public TestProcess {
  public:
    // The given arguments follow --demo, so a folder passed here becomes its DIR. With an empty
    // list the program chooses the folder itself, under HOME.
    DemoProgram(const QString& home, const QStringList& arguments,
                const QProcessEnvironment& extra = {})
        : TestProcess(QStringLiteral(QUORVANTA_PROGRAM),
                      QStringList{QStringLiteral("--demo")} + arguments, environment(home, extra)) {
    }

  private:
    // Static because it runs while the base class is being constructed, before there is a
    // DemoProgram to call it on. HOME leads into the test's temporary directory, which keeps the
    // real user's files out of the test, and the editor is the command "true", which exits at once
    // without a window.
    static QProcessEnvironment environment(const QString& home, const QProcessEnvironment& extra) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QUORVANTA_EDITOR"), QStringLiteral("true"));
        // Inserted last, so a variable in extra replaces both the inherited value and the two set
        // above.
        environment.insert(extra);
        return environment;
    }
};

// Runs the demo three times on one home directory. Each run has its own block, so the program has
// ended before the test changes the files that the next run will find.
TEST(DemoProgramTest, FolderIsMadeAgainWhenMissingAndKeepsTheUsersWorkbook) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Quorvanta-demo");
    const QString workbook = folder + QStringLiteral("/Quorvanta/I-O.xls");
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QByteArray original;
    {
        DemoProgram demo(home.path(), {}, offscreen);
        // No folder was passed, so this also checks the default one, Quorvanta-demo in the home
        // directory.
        EXPECT_EQ(demo.takeLine(QStringLiteral("Demo station folder: ")), folder);
        // The program has prepared its folder by the time it prints this line, so the workbook is
        // read only after it. Reading straight after the start could find no file yet.
        ASSERT_FALSE(demo.takeLine(QStringLiteral("Simulated modules: ")).isEmpty());
        original = readFile(workbook);
        ASSERT_FALSE(original.isEmpty());
    }
    {
        QFile edited(workbook);
        ASSERT_TRUE(edited.open(QIODevice::Append));
        // The appended bytes need not make a sensible workbook; they are only a mark that would
        // vanish if the program wrote its own copy over the file. Leaving the block closes the
        // file and so flushes the mark before the next run.
        edited.write("edited");
    }
    ASSERT_TRUE(QDir(folder + QStringLiteral("/Quorvanta/Pic")).removeRecursively());
    {
        DemoProgram demo(home.path(), {}, offscreen);
        ASSERT_FALSE(demo.takeLine(QStringLiteral("Simulated modules: ")).isEmpty());
        // Both halves of the rule in one run: the existing workbook keeps its mark, while the Pic
        // folder removed beside it is filled again.
        EXPECT_EQ(readFile(workbook), original + "edited");
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Quorvanta/Pic/QV10.ico")));
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        DemoProgram demo(home.path(), {}, offscreen);
        ASSERT_FALSE(demo.takeLine(QStringLiteral("Simulated modules: ")).isEmpty());
        // With the whole folder gone there is nothing of the user's to keep, so the workbook is
        // the original again, without the mark.
        EXPECT_EQ(readFile(workbook), original);
    }
}

// The simulated modules take the module rows of the folder's workbook, so a user who edits
// them still gets modules that answer; a workbook that does not read leaves the demo's own.
TEST(DemoProgramTest, SimulatedModulesFollowTheWorkbooksModuleRows) {
    // The expected texts cover only what the workbook decides. The first workbook gives addresses
    // 2 and 4, the second 1 and 2, so a fixed answer could not pass both cases.
    const struct {
        const char* workbook;
        const char* modules;
    } cases[] = {
        {"rounding-gnumeric.xls",
         "7051 input module at address 2 on COM2, checksum on; "
         "7043 output module at address 4 on COM0, checksum off"},
        {"empty-automatic-xlwt.xls",
         "7051 input module at address 1 on COM1, checksum on; "
         "7043 output module at address 2 on COM2, checksum off"},
    };
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto& test : cases) {
        QTemporaryDir home;
        // The workbook has to be in place before the program starts, because the program keeps one
        // that it finds. QFile::copy() does not create directories, hence the mkpath() first.
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("demo/Quorvanta")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + test.workbook,
                                home.path() + QStringLiteral("/demo/Quorvanta/I-O.xls")));
        DemoProgram demo(home.path(), {home.path() + QStringLiteral("/demo")}, offscreen);
        // Compared as a prefix up to "; bus /dev/", since the device name after that differs from
        // run to run.
        EXPECT_TRUE(demo.takeLine(QStringLiteral("Simulated modules: "))
                        .startsWith(QLatin1String(test.modules) + QStringLiteral("; bus /dev/")))
            << test.workbook << "\n";
    }
}

// Looks at every pixel through pixelColor(), which is slow but independent of the image's format;
// the callers pass small cut-outs.
int countPixels(const QImage& image, const std::function<bool(QColor)>& matches) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Accepts yellow with some room for smoothed edges: (255, 255, 0) passes, while white fails on its
// blue part and a dark background on red and green.
bool isChannelText(QColor c) {
    return c.red() > 180 && c.green() > 180 && c.blue() < 100;
}

// The separator in front and the '\r' behind make a match cover the entry's whole text, so "Pump 1
// running" is not found in a longer text that only ends or begins with it. What comes before the
// separator is left open.
QByteArray entryEnd(const char* text) {
    return QByteArray(" | ") + text + "\r";
}

// Reads the file anew at each call, so it can be polled with waitUntil() while the station is
// writing.
bool hasEntry(const QString& report, const char* text) {
    for (const QByteArray& line : reportLines(report)) {
        if (line.endsWith(entryEnd(text))) {
            return true;
        }
    }
    return false;
}

// Whether `shown` is `expected` but for a few pixels of colour rounding.
bool sameImage(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size()) {
        return false;
    }
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = expected.pixelColor(x, y);
            // The sum of the three differences decides for each pixel: 8 + 8 + 8 = 24 still counts
            // as equal, 9 + 8 + 8 = 25 as different. The addition and the comparison bind tighter
            // than the conditional, so each pixel adds 1 or 0.
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                     std::abs(a.blue() - b.blue()) >
                                 24
                             ? 1
                             : 0;
        }
    }
    // Fewer than one pixel in fifty may differ. For a 97 by 153 picture, 14841 pixels, 296
    // differing ones pass (14800 < 14841) and 297 do not (14850). Two empty images give 0 < 0 and
    // so do not count as the same.
    return differing * 50 < shown.width() * shown.height();
}

// Expects an image of the whole panel window, since the lamp's rectangle comes from SimulatorPanel
// in the panel's own coordinates. One pixel near the lamp's left edge, halfway down, decides, and
// it must be a bright yellow such as (255, 220, 0).
bool lampLit(const QImage& panel, int channel) {
    const QRect lamp = SimulatorPanel::outputLampRect(channel);
    const QColor colour = panel.pixelColor(lamp.left() + 6, lamp.center().y());
    return colour.red() > 200 && colour.green() > 170 && colour.blue() < 120;
}

// Follows one change in each direction through the real windows: a panel switch that reaches the
// station's report, label and output, then a station button that reaches the panel and comes back
// as a new picture. The steps build on each other, and the pixel positions fit the layout of the
// demo's station window.
TEST(DemoProgramTest, UnderXStartShowsALiveStationThatFollowsThePanel) {
    if (const QString tool = VirtualDisplay::missingTool({"Xvfb", "xdotool", "import"});
        !tool.isEmpty()) {
        GTEST_SKIP() << qPrintable(tool) << " is not installed (scripts/install-deps brings it)";
    }
    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/demo");
    DemoProgram demo(home.path(), {folder}, display.clientEnvironment());
    ASSERT_FALSE(demo.takeLine(QStringLiteral("Simulated modules: ")).isEmpty());

    const QString station = display.waitForWindow(kStation);
    const QString panel = display.waitForWindow(kPanel);
    ASSERT_FALSE(station.isEmpty());
    ASSERT_FALSE(panel.isEmpty());
    EXPECT_FALSE(display.geometry(station).intersects(display.geometry(panel)));

    // Start (the button under the path box), then the initial poll: the start entry and one entry
    // for each of the fifteen channels with a text display.
    display.click(station, QPoint(160, 636));
    const QString report = folder + QLatin1Char('/') + kReport;
    // Four lines stand before the start entry at index 4, so the initial poll is complete at 4 + 1
    // + 15 = 20 lines. Clicking the panel earlier could mix the change into that first round.
    ASSERT_TRUE(waitUntil([&] { return reportLines(report).size() >= 5 + 15; }));
    ASSERT_TRUE(reportLines(report)[4].endsWith(" |   Start\r"));
    // The number of lines so far is also the index that the next entry will get, which the check
    // after the switch click uses.
    const int linesBefore = reportLines(report).size();
    ASSERT_TRUE(reportLines(report).last().endsWith(entryEnd("Yard lights off")));

    // Channel 0's label, Label2(0), shows "Pump 1 stopped".
    const QRect label0(8, 208, 97, 105);
    QImage before;
    // The predicate stores each grab in before, so when the wait succeeds before holds the very
    // image that was accepted. More than 20 yellow pixels means that the text is really drawn and
    // not just the empty label.
    ASSERT_TRUE(waitUntil([&] {
        before = display.grab(station).copy(label0);
        return countPixels(before, isChannelText) > 20;
    }));
    // The lamp has to be dark first, or the later wait for it to light would prove nothing.
    EXPECT_FALSE(lampLit(display.grab(panel), 0));

    display.click(panel, SimulatorPanel::inputSwitchCentre(0));
    EXPECT_TRUE(waitUntil([&] { return hasEntry(report, "Pump 1 running"); }));
    // value() gives an empty array when the line is missing, so the check fails instead of reading
    // past the end of the list.
    EXPECT_TRUE(reportLines(report).value(linesBefore).endsWith(entryEnd("Pump 1 running")))
        << "the first change after the initial poll";
    // A changed image alone could be a label caught between two texts, so yellow text must be
    // there again as well.
    EXPECT_TRUE(waitUntil([&] {
        const QImage after = display.grab(station).copy(label0);
        return after != before && countPixels(after, isChannelText) > 20;
    }));
    // The test never touches output 0 itself. Its lamp can light only after the station has read
    // the new input and sent an output command back to the simulated module.
    EXPECT_TRUE(waitUntil([&] { return lampLit(display.grab(panel), 0); }));

    // The manual button of channel 2, "Inlet valve On", switches output 2; the plant opens the
    // valve a second later, and Image1(2) shows the open valve.
    const QRect picture2(232, 48, 97, 153);
    // The picture is compared unscaled, so it must be as large as the area cut from the window,
    // because sameImage() rejects different sizes. Converting to RGB32 drops the alpha channel,
    // which a window grab does not have to offer.
    const QImage openValve =
        QImage(QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta/Pic/valve_open.png"))
            .convertToFormat(QImage::Format_RGB32);
    // Without this a valve that was already shown open would satisfy the wait below at once.
    ASSERT_FALSE(sameImage(display.grab(station).copy(picture2), openValve));
    // The clock starts before the click, so the measured time includes the click itself, the
    // plant's delay and the polling steps of waitUntil().
    QElapsedTimer clock;
    clock.start();
    display.click(station, QPoint(216 + 52, 584 + 16));
    EXPECT_TRUE(
        waitUntil([&] { return sameImage(display.grab(station).copy(picture2), openValve); }));
    // The time is recorded and printed for information only. No limit is checked, so a slow
    // machine fails only when waitUntil() gives up.
    const qint64 pictureMs = clock.elapsed();
    ::testing::Test::RecordProperty("open_valve_picture_ms", int(pictureMs));
    std::printf("open-valve picture shown %lld ms after the click\n", qlonglong(pictureMs));
    EXPECT_TRUE(waitUntil([&] { return lampLit(display.grab(panel), 2); }));
    // The button's entry belongs to the click and must be there by the time the picture has
    // changed. The "Inlet valve open" entry comes from the changed input and may reach the file
    // after the picture, so that one is waited for.
    EXPECT_TRUE(hasEntry(report, "Inlet valve On"));
    EXPECT_TRUE(waitUntil([&] { return hasEntry(report, "Inlet valve open"); }));

    // Cuts the two windows with a margin of 8 pixels out of a grab of the whole screen. The file
    // is for people to look at; no check depends on it.
    const QRect both = display.geometry(station).united(display.geometry(panel));
    display.grab(QStringLiteral("root"))
        .copy(both.adjusted(-8, -8, 8, 8))
        .save(QStringLiteral(QUORVANTA_BINARY_DIR "/demo-screenshot.png"));
}

// On the screens of common station PCs the panel and the station stand side by side: in the demo,
// where the station may leave the centre, and beside a station of its own, which stays centred.
TEST(DemoProgramTest, UnderXPanelAndStationStandApartOnEveryScreen) {
    if (const QString tool = VirtualDisplay::missingTool({"Xvfb", "xdotool", "import"});
        !tool.isEmpty()) {
        GTEST_SKIP() << qPrintable(tool) << " is not installed (scripts/install-deps brings it)";
    }
    for (const QSize screen : {QSize(1280, 1024), QSize(1600, 1000), QSize(1920, 1080)}) {
        // A text such as "1280x1024", which marks the messages of this round and names its
        // screenshot.
        const std::string name =
            QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()).toStdString();
        const QRect whole(QPoint(0, 0), screen);
        // A new X server for each size, as the screen's size is given when the display is created.
        VirtualDisplay display(screen);
        ASSERT_TRUE(display.running());
        QTemporaryDir home;
        {
            // The block ends the demo before the second half starts, so the later search by the
            // same window titles cannot find the demo's windows.
            DemoProgram demo(home.path(), {home.path() + QStringLiteral("/demo")},
                             display.clientEnvironment());
            const QString station = display.waitForWindow(kStation);
            const QString panel = display.waitForWindow(kPanel);
            ASSERT_FALSE(station.isEmpty() || panel.isEmpty()) << name;
            // The panel moves the station once it is shown; wait until they stand apart.
            EXPECT_TRUE(waitUntil([&] {
                return !display.geometry(station).intersects(display.geometry(panel));
            })) << name;
            EXPECT_TRUE(whole.contains(display.geometry(station))) << name;
            EXPECT_TRUE(whole.contains(display.geometry(panel))) << name;
            display.grab(QStringLiteral("root"))
                .save(QStringLiteral(QUORVANTA_BINARY_DIR "/demo-%1.png")
                          .arg(QString::fromStdString(name)));
        }
        {
            // Built by hand because DemoProgram would add --demo. The display's variables come
            // after the system's and replace them, and HOME is the temporary directory that the
            // demo above has already used.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(display.clientEnvironment());
            environment.insert(QStringLiteral("HOME"), home.path());
            // Here the panel belongs to a separate simulator process and the station is started
            // without arguments, so no common parent arranges the two windows.
            const TestProcess simulator(builtProgram("sim/quorvanta-sim"),
                                        {QStringLiteral("--panel")}, environment);
            const TestProcess program(QStringLiteral(QUORVANTA_PROGRAM), {}, environment);
            const QString station = display.waitForWindow(kStation);
            const QString panel = display.waitForWindow(kPanel);
            ASSERT_FALSE(station.isEmpty() || panel.isEmpty()) << name;
            const QRect stationRect = display.geometry(station);
            // QRect::center() rounds down: a screen 1280 by 1024 has its centre at (639, 511). A
            // window of odd size or a rounded position can therefore be off by one in each
            // direction, which adds up to the 2 allowed.
            EXPECT_LE((stationRect.center() - whole.center()).manhattanLength(), 2)
                << name << " station centred";
            EXPECT_FALSE(stationRect.intersects(display.geometry(panel))) << name;
            EXPECT_TRUE(whole.contains(display.geometry(panel))) << name;
        }
    }
}

}  // namespace

// With mosquitto installed the demo brings its own broker: the page served over HTTP, and the
// station, once started, publishing to it and taking commands.
TEST(DemoProgramTest, OwnBrokerServesThePageAndCarriesTheStation) {
    QTemporaryDir home;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString control = home.filePath(QStringLiteral("control"));
    // The variable names a local socket on which the station takes commands as lines of text. The
    // offscreen platform has no window to click, so this stands in for the start button.
    extra.insert(QStringLiteral("QUORVANTA_TEST_CONTROL"), control);
    // Held in an optional so that the test can end the program in the middle and then look at what
    // is left.
    std::optional<DemoProgram> demo;
    demo.emplace(home.path(), QStringList{home.filePath(QStringLiteral("demo"))}, extra);
    const QString line = demo->takeLine(QStringLiteral("Web page: "));
    // The pattern is anchored at both ends, so the line must have exactly this form. The first
    // group is the port of the web page, the second the port of the broker.
    const QRegularExpressionMatch urls =
        QRegularExpression(
            QStringLiteral(R"(^http://127\.0\.0\.1:(\d+)/ \(broker mqtt://127\.0\.0\.1:(\d+)\)$)"))
            .match(line);
    ASSERT_TRUE(urls.hasMatch()) << line.toStdString();

    QTcpSocket http;
    http.connectToHost(QHostAddress::LocalHost, urls.captured(1).toUShort());
    ASSERT_TRUE(http.waitForConnected(kPatienceMs));
    // An HTTP/1.0 request without keep-alive makes the server close the connection after its
    // reply, and that close is what ends the loop below.
    http.write("GET / HTTP/1.0\r\n\r\n");
    QByteArray page;
    // waitForReadyRead() returns false once the server has closed the connection, even if data is
    // still buffered, so bytesAvailable() keeps the loop going for the rest. readAll() empties the
    // buffer, which lets the loop end.
    while (http.waitForReadyRead(kPatienceMs) || http.bytesAvailable() > 0) {
        page += http.readAll();
    }
    EXPECT_TRUE(page.startsWith("HTTP/1.0 200 OK\r\n")) << page.left(100).toStdString();
    EXPECT_TRUE(page.contains("<script src=\"app.js\"")) << page.toStdString();

    QLocalSocket station;
    // The program may not have opened the socket yet, so each poll tries to connect again and
    // gives it 100 ms.
    ASSERT_TRUE(waitUntil([&] {
        station.connectToServer(control);
        return station.waitForConnected(100);
    }));
    station.write("start\n");
    ASSERT_TRUE(station.waitForBytesWritten(kPatienceMs));
    // mosquitto_sub leaves after one message (-C 1) or after 30 seconds without one (-W 30). The
    // 40 seconds below are longer than that, so the tool's own limit ends the wait first.
    ChildProcess subscriber;
    subscriber.start(QStringLiteral("mosquitto_sub"),
                     {QStringLiteral("-p"), urls.captured(2), QStringLiteral("-t"),
                      QStringLiteral("quorvanta/Pumping station/config"), QStringLiteral("-C"),
                      QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("30")});
    ASSERT_TRUE(subscriber.waitForFinished(40000));
    // If no message came, the output is empty and parses to an empty object. The checks below then
    // fail in the ordinary way.
    const QJsonObject config = QJsonDocument::fromJson(subscriber.readAllStandardOutput()).object();
    EXPECT_EQ(config.value(QStringLiteral("process")).toString(),
              QStringLiteral("Pumping station"));
    // Compared as a JSON value, so only a real true passes and not the string "true".
    EXPECT_EQ(config.value(QStringLiteral("commands")), QJsonValue(true));

    // A demo that is killed takes its broker with it.
    demo.reset();
    // The broker may take a moment to go, so its port is probed with a new socket each time until
    // a connection fails.
    EXPECT_TRUE(waitUntil([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, urls.captured(2).toUShort());
        return !probe.waitForConnected(1000);
    })) << "the demo's broker outlived the demo";
}
