// `quorvanta --start` as a station PC runs it after a reboot: under a real X server, on the demo
// station folder, with no click.

#include "child_process.h"
#include "demo_station.h"
#include "virtual_display.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// The station program on drive C = a temporary folder holding the demo station. The modules are
// not there: the station runs on, reporting them.
class UnattendedStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Checked before the display is used; a skip here leaves SetUp at once, and the test body
        // does not run.
        if (const QString tool = VirtualDisplay::missingTool({"Xvfb", "xdotool", "xprop"});
            !tool.isEmpty()) {
            GTEST_SKIP() << qPrintable(tool)
                         << " is not installed (scripts/install-deps brings it)";
        }
        ASSERT_TRUE(display_.running());
        ASSERT_TRUE(copyDemoStation(drive_.path()));
    }
    void TearDown() override {
        // The process is waited for after the kill, so it is gone before its drive folder and its
        // display are taken away.
        station_.kill();
        station_.waitForFinished();
    }

    QString local(const QString& relative) const {
        return drive_.path() + QStringLiteral("/Quorvanta/") + relative;
    }

    void start(const QStringList& arguments,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        // The test's own variables go in on top of the system's, so they win over any already set.
        // Both COM ports point at a path that nothing here creates, which is how the modules come
        // to be absent.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(display_.clientEnvironment());
        environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive_.path());
        environment.insert(QStringLiteral("QUORVANTA_COM1"),
                           drive_.path() + QStringLiteral("/no-line"));
        environment.insert(QStringLiteral("QUORVANTA_COM2"),
                           drive_.path() + QStringLiteral("/no-line"));
        station_.setProcessEnvironment(environment);
        // Forwarded output shows up among the test's own. A test that reads standard error itself
        // must ask for separate channels, or there is nothing to read.
        station_.setProcessChannelMode(channels);
        station_.start(QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta"),
                       QStringList{QStringLiteral("--start")} + arguments);
        ASSERT_TRUE(station_.waitForStarted());
    }

    bool reportHasStart(const QString& report = QStringLiteral("Pumping station.txt")) const {
        // A report that does not exist yet counts as no start, so this can be polled from the
        // moment the program is launched.
        QFile file(local(report));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(" |   Start\r\n");
    }

    VirtualDisplay display_;
    QTemporaryDir drive_;
    ChildProcess station_;
};

TEST_F(UnattendedStartTest, StartsTheStationWithNoClick) {
    start({});
    EXPECT_TRUE(waitUntil([&] { return reportHasStart(); }));
    EXPECT_FALSE(display_.waitForWindowOf(station_.processId()).isEmpty());
    // The modules are absent, yet the program must still be up after reporting its start.
    EXPECT_EQ(station_.state(), QProcess::Running);
}

// A network share that comes up late: the station tries again every 10 s.
TEST_F(UnattendedStartTest, StartsByItselfOnceTheMissingWorkbookArrives) {
    const QString workbook = local(QStringLiteral("I-O.xls"));
    // The workbook is renamed within its folder and later renamed back, so it appears whole, never
    // half written.
    ASSERT_TRUE(QFile::rename(workbook, local(QStringLiteral("later.xls"))));
    start({});
    // The window must come up even without the workbook, which shows the program is waiting rather
    // than gone.
    ASSERT_FALSE(display_.waitForWindowOf(station_.processId()).isEmpty());
    // Leaves time for a wrong start to reach the report; an immediate check would pass too easily.
    QThread::msleep(3000);
    EXPECT_FALSE(reportHasStart());

    ASSERT_TRUE(QFile::rename(local(QStringLiteral("later.xls")), workbook));
    QElapsedTimer sinceCopy;
    sinceCopy.start();
    EXPECT_TRUE(waitUntil([&] { return reportHasStart(); }));
    const qint64 ms = sinceCopy.elapsed();
    // The delay is only recorded, not compared with a limit, as it depends on where between two
    // tries the rename falls. The bound is the patience of waitUntil.
    RecordProperty("started_ms_after_the_workbook_came", int(ms));
    std::printf("started %lld ms after the workbook came\n", qlonglong(ms));
}

// Neither WM_NAME nor _NET_WM_NAME falls back to the program's name.
TEST_F(UnattendedStartTest, AnEmptyProcessNameLeavesTheTitleBarEmpty) {
    // QFile::copy does not overwrite, so the demo workbook has to go first.
    QFile::remove(local(QStringLiteral("I-O.xls")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/empty-process-xlwt.xls"),
                            local(QStringLiteral("I-O.xls"))));
    start({QStringLiteral("c:\\Quorvanta\\I-O.xls")});
    // The report is named after the process, so an empty name leaves just `.txt`. Waiting for its
    // start entry makes sure the workbook has been read before the title is looked at.
    ASSERT_TRUE(waitUntil([&] { return reportHasStart(QStringLiteral(".txt")); }));
    const QString window = display_.waitForWindowOf(station_.processId());
    ASSERT_FALSE(window.isEmpty());
    // WM_NAME is polled, since the title may change a little after the report entry. Once it is
    // empty, _NET_WM_NAME is read a single time.
    EXPECT_TRUE(waitUntil([&] {
        return display_.property(window, QStringLiteral("WM_NAME")) ==
               QStringLiteral("WM_NAME(STRING) =");
    })) << qPrintable(display_.property(window, QStringLiteral("WM_NAME")));
    EXPECT_EQ(display_.property(window, QStringLiteral("_NET_WM_NAME")),
              QStringLiteral("_NET_WM_NAME(UTF8_STRING) ="));
}

// What a service manager sees: the error on standard error, then exit 1 without a click.
TEST_F(UnattendedStartTest, AnErrorThatEndsTheStationIsLoggedAndTheProgramExitsByItself) {
    QFile::remove(local(QStringLiteral("I-O.xls")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/not-a-workbook.xls"),
                            local(QStringLiteral("I-O.xls"))));
    start({}, QProcess::SeparateChannels);
    ASSERT_TRUE(station_.waitForFinished(60000)) << "the message box did not close by itself";
    // Checked along with the code because QProcess gives a meaningful exit code only after a
    // normal exit, not after a crash.
    EXPECT_EQ(station_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station_.exitCode(), 1);
    EXPECT_TRUE(QString::fromLocal8Bit(station_.readAllStandardError())
                    .contains(QStringLiteral("quorvanta: Not a workbook: ")))
        << "standard error names the error";
}

}  // namespace
