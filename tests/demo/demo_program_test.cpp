// The real `quorvanta --demo` program: its folder, and under a real X server its windows.

#include "panel/simulator_panel.h"

#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

namespace {

// Generous, for a loaded two-core machine; waits end as soon as their condition holds.
constexpr int kPatienceMs = 60000;

const QString kStation = QStringLiteral("Quorvanta");
const QString kPanel = QStringLiteral("Quorvanta simulator");
const QString kReport = QStringLiteral("Quorvanta/Pumping station.txt");

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> reportLines(const QString& path) {
    QList<QByteArray> lines = readFile(path).split('\n');
    lines.removeLast();  // what follows the last line end
    return lines;
}

// `quorvanta --demo` in its own home directory, with the given extra environment.
class DemoProgram {
  public:
    DemoProgram(const QString& home, const QStringList& arguments,
                const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QUORVANTA_EDITOR"), QStringLiteral("true"));
        environment.insert(extra);
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(QUORVANTA_PROGRAM),
                       QStringList{QStringLiteral("--demo")} + arguments);
    }
    ~DemoProgram() {
        process_.kill();
        process_.waitForFinished();
    }

    // Waits until the program has printed a line starting with `prefix`; returns the rest.
    QString waitForLine(const QString& prefix) {
        QString found;
        waitUntil([&] {
            process_.waitForReadyRead(50);
            output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
            for (const QString& line : output_.split(QLatin1Char('\n'))) {
                if (line.startsWith(prefix)) {
                    found = line.mid(prefix.size());
                    return true;
                }
            }
            return process_.state() == QProcess::NotRunning;
        });
        return found;
    }

    QString output() const {
        return output_ + QString::fromLocal8Bit(process_.readAllStandardError());
    }

  private:
    mutable QProcess process_;
    QString output_;
};

TEST(DemoProgramTest, FolderIsMadeAgainWhenMissingAndKeepsTheUsersWorkbook) {
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/Quorvanta-demo");
    const QString workbook = folder + QStringLiteral("/Quorvanta/I-O.xls");
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QByteArray original;
    {
        DemoProgram demo(home.path(), {}, offscreen);
        EXPECT_EQ(demo.waitForLine(QStringLiteral("Demo station folder: ")), folder);
        ASSERT_FALSE(demo.waitForLine(QStringLiteral("Simulated modules: ")).isEmpty())
            << qPrintable(demo.output());
        original = readFile(workbook);
        ASSERT_FALSE(original.isEmpty());
    }
    {
        QFile edited(workbook);
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("edited");
    }
    ASSERT_TRUE(QDir(folder + QStringLiteral("/Quorvanta/Pic")).removeRecursively());
    {
        DemoProgram demo(home.path(), {}, offscreen);
        ASSERT_FALSE(demo.waitForLine(QStringLiteral("Simulated modules: ")).isEmpty());
        EXPECT_EQ(readFile(workbook), original + "edited");
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/Quorvanta/Pic/QV10.ico")));
    }
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        DemoProgram demo(home.path(), {}, offscreen);
        ASSERT_FALSE(demo.waitForLine(QStringLiteral("Simulated modules: ")).isEmpty());
        EXPECT_EQ(readFile(workbook), original);
    }
}

// The simulated modules take the module rows of the folder's workbook, so a user who edits
// them still gets modules that answer; a workbook that does not read leaves the demo's own.
TEST(DemoProgramTest, SimulatedModulesFollowTheWorkbooksModuleRows) {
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
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("demo/Quorvanta")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/") + test.workbook,
                                home.path() + QStringLiteral("/demo/Quorvanta/I-O.xls")));
        DemoProgram demo(home.path(), {home.path() + QStringLiteral("/demo")}, offscreen);
        EXPECT_TRUE(demo.waitForLine(QStringLiteral("Simulated modules: "))
                        .startsWith(QLatin1String(test.modules) + QStringLiteral("; bus /dev/")))
            << test.workbook << "\n"
            << qPrintable(demo.output());
    }
}

// An X server of the test's own, on a display number it picks itself.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        waitUntil([this] {
            server_.waitForReadyRead(50);
            number_ += QString::fromLatin1(server_.readAllStandardOutput());
            return number_.endsWith(QLatin1Char('\n')) || server_.state() == QProcess::NotRunning;
        });
        number_ = number_.trimmed();
    }
    ~VirtualDisplay() {
        server_.terminate();
        server_.waitForFinished();
    }

    bool running() const { return !number_.isEmpty(); }
    QString name() const { return QLatin1Char(':') + number_; }

    // Runs an X client on this display and returns what it printed.
    QByteArray run(const QString& program, const QStringList& arguments) const {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), name());
        client.setProcessEnvironment(environment);
        client.start(program, arguments);
        client.waitForFinished(kPatienceMs);
        return client.readAllStandardOutput();
    }

    // The id of the shown window whose title is exactly `title`, once there is one.
    QString waitForWindow(const QString& title) const {
        QString id;
        waitUntil([&] {
            id = QString::fromLatin1(
                     run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')}))
                     .trimmed();
            return !id.isEmpty();
        });
        return id;
    }

    void click(const QString& window, QPoint at) const {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                        window, QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
    }

    // What `window` shows now ("root" for the whole screen).
    QImage grab(const QString& window) const {
        return QImage::fromData(run(QStringLiteral("import"),
                                    {QStringLiteral("-window"), window, QStringLiteral("png:-")}),
                                "PNG");
    }

    QRect geometry(const QString& window) const {
        QRect rect;
        for (const QByteArray& line :
             run(QStringLiteral("xdotool"),
                 {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                 .split('\n')) {
            const QList<QByteArray> pair = line.split('=');
            const int value = pair.value(1).toInt();
            if (pair[0] == "X")
                rect.moveLeft(value);
            if (pair[0] == "Y")
                rect.moveTop(value);
            if (pair[0] == "WIDTH")
                rect.setWidth(value);
            if (pair[0] == "HEIGHT")
                rect.setHeight(value);
        }
        return rect;
    }

  private:
    QProcess server_;
    QString number_;
};

int countPixels(const QImage& image, const std::function<bool(QColor)>& matches) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

bool isChannelText(QColor c) {
    return c.red() > 180 && c.green() > 180 && c.blue() < 100;
}

bool lampLit(const QImage& panel, int channel) {
    const QRect lamp = SimulatorPanel::outputLampRect(channel);
    const QColor colour = panel.pixelColor(lamp.left() + 6, lamp.center().y());
    return colour.red() > 200 && colour.green() > 170 && colour.blue() < 120;
}

TEST(DemoProgramTest, UnderXStartShowsALiveStationThatFollowsThePanel) {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps brings it)";
        }
    }
    VirtualDisplay display;
    ASSERT_TRUE(display.running());
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/demo");
    QProcessEnvironment onDisplay;
    onDisplay.insert(QStringLiteral("DISPLAY"), display.name());
    onDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    DemoProgram demo(home.path(), {folder}, onDisplay);
    ASSERT_FALSE(demo.waitForLine(QStringLiteral("Simulated modules: ")).isEmpty())
        << qPrintable(demo.output());

    const QString station = display.waitForWindow(kStation);
    const QString panel = display.waitForWindow(kPanel);
    ASSERT_FALSE(station.isEmpty()) << qPrintable(demo.output());
    ASSERT_FALSE(panel.isEmpty()) << qPrintable(demo.output());
    EXPECT_FALSE(display.geometry(station).intersects(display.geometry(panel)));

    // Start (the button under the path box), then the initial poll: the start entry and one entry
    // for each of the fifteen channels with a text display.
    display.click(station, QPoint(160, 636));
    const QString report = folder + QLatin1Char('/') + kReport;
    ASSERT_TRUE(waitUntil([&] { return reportLines(report).size() >= 5 + 15; }))
        << qPrintable(demo.output());
    ASSERT_TRUE(reportLines(report)[4].endsWith(" |   Start\r"));
    const int linesBefore = reportLines(report).size();
    ASSERT_TRUE(reportLines(report).last().endsWith(" | Yard lights off\r"));

    // Channel 0's label, Label2(0), shows "Pump 1 stopped".
    const QRect label0(8, 208, 97, 105);
    QImage before;
    ASSERT_TRUE(waitUntil([&] {
        before = display.grab(station).copy(label0);
        return countPixels(before, isChannelText) > 20;
    }));
    EXPECT_FALSE(lampLit(display.grab(panel), 0));

    display.click(panel, SimulatorPanel::inputSwitchCentre(0));
    EXPECT_TRUE(waitUntil([&] { return reportLines(report).size() > linesBefore; }));
    const QList<QByteArray> lines = reportLines(report);
    ASSERT_EQ(lines.size(), linesBefore + 1);
    EXPECT_TRUE(lines.last().endsWith(" | Pump 1 running\r")) << lines.last().constData();
    EXPECT_TRUE(waitUntil([&] {
        const QImage after = display.grab(station).copy(label0);
        return after != before && countPixels(after, isChannelText) > 20;
    }));
    EXPECT_TRUE(waitUntil([&] { return lampLit(display.grab(panel), 0); }));

    // The manual button of channel 2, "Inlet valve On", switches output 2.
    display.click(station, QPoint(216 + 52, 584 + 16));
    EXPECT_TRUE(waitUntil([&] { return lampLit(display.grab(panel), 2); }));
    EXPECT_TRUE(
        waitUntil([&] { return reportLines(report).last().endsWith(" | Inlet valve On\r"); }));

    const QRect both = display.geometry(station).united(display.geometry(panel));
    display.grab(QStringLiteral("root"))
        .copy(both.adjusted(-8, -8, 8, 8))
        .save(QStringLiteral(QUORVANTA_BINARY_DIR "/demo-screenshot.png"));
}

}  // namespace
