// The real `quorvanta`, run as an ordinary user on the pseudo-terminal of a real `quorvanta-sim`
// that keeps its side open throughout, killed as a crash or the OOM killer would and started
// again, as a service manager does: it gets its line back and polls at once.

#include "demo_station.h"
#include "ordinary_user.h"
#include "simulator_process.h"
#include "station_program.h"
#include "test_printers.h"

#include "control_channel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

using ::PrintTo;

// The demo workbook's automatic channels: their outputs follow the inputs.
constexpr std::uint16_t kAutomatic = 0x07F3;
// One input word per run, each with other automatic outputs than the run before.
constexpr std::uint16_t kInputsOfRun[] = {0x0001, 0x0010, 0x0100, 0x0002};

struct LineCase {
    const char* name;
    bool throughSymlink;  // the simulator's --link path, else the pseudo-terminal's own device
};

class StationBackOnItsLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(StationBackOnItsLine, KilledAndStartedAgainItPollsAtOnce) {
    QTemporaryDir drive;
    QTemporaryDir links;
    ASSERT_TRUE(copyDemoStation(drive.path()));
    giveToOrdinaryUser(drive.path());
    // The ordinary user reaches the symlink in the folder and the device behind it.
    QFile::setPermissions(links.path(), QFile::Permissions(0x7755));
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start(GetParam().throughSymlink
                                    ? QStringList{QStringLiteral("--input-checksum"),
                                                  QStringLiteral("--link"),
                                                  links.filePath(QStringLiteral("bus"))}
                                    : QStringList{QStringLiteral("--input-checksum")}));
    if (::geteuid() == 0) {
        ASSERT_EQ(
            ::chown(QFile::encodeName(simulator.line()).constData(), kOrdinaryUser, kOrdinaryUser),
            0);
    }
    StationProgram::Options options;
    options.runAs = asOrdinaryUser();
    options.errors = TestProcess::ErrorChannel::Kept;

    QStringList times;
    for (const std::uint16_t inputs : kInputsOfRun) {
        SCOPED_TRACE(hexWord(inputs).toStdString());
        // Set while no station runs: only the new one can make the outputs follow.
        ASSERT_EQ(simulator.command(QStringLiteral("inputs ") + hexWord(inputs)),
                  QStringLiteral("ok"));
        QElapsedTimer sinceStarted;
        sinceStarted.start();
        StationProgram station(drive.path(), simulator.line(), options);
        ASSERT_TRUE(station.listens()) << station.standardError().toStdString();
        ASSERT_EQ(station.ask("start"), QStringLiteral("ok"));
        const QString expected = QStringLiteral("outputs ") + hexWord(inputs & kAutomatic);
        const bool polled = waitUntil(
            [&] { return simulator.command(QStringLiteral("outputs?")) == expected; }, kPatienceMs);
        const qint64 elapsed = sinceStarted.elapsed();
        ASSERT_TRUE(polled) << "status line: " << station.ask("status").toStdString();
        EXPECT_FALSE(station.standardError().contains(QLatin1String("in use")))
            << station.standardError().toStdString();
        times << QString::number(elapsed);
        EXPECT_EQ(station.endWith(SIGKILL).exitCode, -1);
    }
    std::printf("from start to the first poll's outputs, ms, run after run: %s\n",
                qPrintable(times.join(QLatin1Char(' '))));
}

INSTANTIATE_TEST_SUITE_P(Lines, StationBackOnItsLine,
                         ::testing::Values(LineCase{"LinkSymlink", true},
                                           LineCase{"PseudoTerminal", false}),
                         RowName());

}  // namespace
