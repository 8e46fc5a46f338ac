// The real `quorvanta` against the real `quorvanta-sim`, on a pseudo-terminal and on TCP, one row
// per fault of the bus: each failing module is reported once and once again when it answers, the
// changes made meanwhile are reported then and nothing else, the outputs end as the window shows
// them, and the window answers throughout.

#include "test_printers.h"

#include "demo_station.h"
#include "station_program.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <iostream>
#include <optional>

namespace {

enum class Line { PseudoTerminal, Tcp };
// Whether a row's fault must, may (a flood or a dead line disturbs the whole bus) or must not make
// a module fail.
enum class Fails { Must, May, Never };

struct FaultRow {
    const char* name;
    bool inputChecksum;
    QByteArray inject;  // a simulator command, or "kill"
    QByteArray clear;   // a simulator command, "restart" or empty (nothing to clear)
    Fails input;
    Fails output;
    bool beforeStart = false;  // the fault is there when Start is pressed
};

// The channels of the fixture workbooks (tests/fixtures/README.md): channels 0..9 automatic,
// 10..15 manual; every channel but 6 and 13 reports "<name> off" and "<name> on".
const QStringList kNames{"Pump 1",     "Pump 2",  "Pump 3",     "Pump 4",   "Valve 1",  "Valve 2",
                         "Valve 3",    "Valve 4", "Fan 1",      "Fan 2",    "Heater 1", "Heater 2",
                         "Alarm horn", "Door",    "Level high", "Level low"};
bool reports(int channel) {
    return channel != 6 && channel != 13;
}
constexpr std::uint16_t kAutomatic = 0x03FF;
constexpr int kManualChannel = 10;
constexpr std::uint16_t kBefore = 0x0013;  // Pump 1, Pump 2, Valve 1 on
constexpr std::uint16_t kDuring = 0x0025;  // Pump 1, Pump 3, Valve 2 on
// Longer than this and the window counts as hung.
constexpr qint64 kHungMs = 3000;

QString hexWord(std::uint16_t word) {
    return QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

// The report's entries after the start entry, each as its text.
struct Entries {
    QStringList texts;

    int count(const QString& text) const { return int(texts.count(text)); }
    // Failures of the module on `port`: its entries that are not a recovery or a restore.
    int failures(int port) const {
        const QString prefix = QStringLiteral("COM%1 ").arg(port);
        return int(std::count_if(texts.begin(), texts.end(), [&](const QString& text) {
            return text.startsWith(prefix) && !text.endsWith(QLatin1String(": answers again")) &&
                   !text.contains(QLatin1String(": outputs restored ("));
        }));
    }
    // The channel entries in order, as (channel, value).
    QList<std::pair<int, int>> channelChanges() const {
        QList<std::pair<int, int>> changes;
        for (const QString& text : texts) {
            for (int channel = 0; channel < 16; ++channel) {
                for (const int value : {0, 1}) {
                    if (reports(channel) &&
                        text == kNames[channel] +
                                    (value ? QStringLiteral(" on") : QStringLiteral(" off"))) {
                        changes.append({channel, value});
                    }
                }
            }
        }
        return changes;
    }
};

// The changes from `from` to `to` of the reporting channels, in channel order; every reporting
// channel when `from` is nothing (the initial full poll).
QList<std::pair<int, int>> changesBetween(std::optional<std::uint16_t> from, std::uint16_t to) {
    QList<std::pair<int, int>> changes;
    for (int channel = 0; channel < 16; ++channel) {
        const int value = (to >> channel) & 1;
        if (reports(channel) && (!from || ((*from >> channel) & 1) != value)) {
            changes.append({channel, value});
        }
    }
    return changes;
}

class FaultMatrixTest : public ::testing::TestWithParam<std::tuple<FaultRow, Line>> {
  protected:
    const FaultRow& row() const { return std::get<0>(GetParam()); }
    Line line() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        ASSERT_TRUE(drive_.isValid());
        ASSERT_TRUE(copyDemoStation(drive_.path()));
        const QString workbook = drive_.filePath(QStringLiteral("Quorvanta/I-O.xls"));
        QFile::remove(workbook);
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/") +
                            (row().inputChecksum ? "station-xlwt.xls" : "checksum-off-xlwt.xls"),
                        workbook));
        startSimulator();
        ASSERT_FALSE(bus_.isEmpty()) << "the simulator gave no line";

        station_ = std::make_unique<StationProgram>(drive_.path(), bus_);
        ASSERT_TRUE(station_->listens()) << "the station did not listen";
    }

    void TearDown() override {
        std::cout << "longest wait for the window: " << longestPingMs_ << " ms\n";
    }

    // The same line as before: the symlink of the pseudo-terminal, or the same TCP port.
    void startSimulator() {
        QStringList arguments;
        if (row().inputChecksum) {
            arguments << QStringLiteral("--input-checksum");
        }
        if (line() == Line::PseudoTerminal) {
            arguments << QStringLiteral("--link") << drive_.filePath(QStringLiteral("bus"));
        } else {
            arguments << QStringLiteral("--tcp") << QString::number(tcpPort_);
        }
        simulator_ =
            std::make_unique<TestProcess>(QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim"),
                                          arguments, QProcessEnvironment::systemEnvironment());
        bus_ = simulator_->takeLine(QStringLiteral("line "));
        if (line() == Line::Tcp) {
            tcpPort_ = static_cast<quint16>(QUrl(bus_).port());
        }
    }

    QString ask(const QByteArray& command) { return station_->ask(command); }

    // Pings the window while it waits for `condition`; the longest answer is kept.
    bool waitPinging(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
        return waitUntil(
            [&] {
                QElapsedTimer answered;
                answered.start();
                EXPECT_EQ(ask("ping"), QStringLiteral("pong"));
                longestPingMs_ = std::max(longestPingMs_, answered.elapsed());
                return condition();
            },
            timeoutMs);
    }

    void simulator(const QByteArray& command) { simulator_->write(command); }

    bool outputsBecome(std::uint16_t word) {
        return waitPinging([&] {
            simulator("outputs?");
            return simulator_->takeLine(QStringLiteral("outputs ")) == hexWord(word);
        });
    }

    QStringList reportLines() const {
        QFile file(drive_.filePath(QStringLiteral("Quorvanta/Pump station.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"));
    }
    Entries entries() const {
        Entries found;
        bool started = false;
        for (const QString& line : reportLines()) {
            const QString text = line.section(QStringLiteral(" | "), 2);
            if (started && !line.isEmpty()) {
                found.texts << text;
            }
            started = started || text == QLatin1String("  Start");
        }
        return found;
    }
    bool hasEntry(const QString& text) const { return entries().count(text) > 0; }
    bool hasFailure(int port) const { return entries().failures(port) > 0; }

    static void expectFailures(const Entries& found, int port, int address, Fails fails) {
        SCOPED_TRACE(QStringLiteral("COM%1").arg(port).toStdString());
        const int failures = found.failures(port);
        const int recoveries = found.count(QStringLiteral("COM%1 module %2: answers again")
                                               .arg(port)
                                               .arg(address, 2, 10, QLatin1Char('0')));
        if (fails == Fails::Must) {
            EXPECT_EQ(failures, 1);
        } else if (fails == Fails::Never) {
            EXPECT_EQ(failures, 0);
        }
        EXPECT_LE(failures, 1);
        EXPECT_EQ(recoveries, failures);
    }

    QTemporaryDir drive_;
    quint16 tcpPort_ = 0;
    QString bus_;
    std::unique_ptr<TestProcess> simulator_;
    std::unique_ptr<StationProgram> station_;
    qint64 longestPingMs_ = 0;
};

TEST_P(FaultMatrixTest, ReportedOnceRecoveredAndNothingInvented) {
    const FaultRow& r = row();
    const bool outputFault = r.input != Fails::Must && r.output == Fails::Must;
    const bool resetOnly = r.input == Fails::Never && r.output == Fails::Never;
    simulator("inputs " + hexWord(kBefore).toLatin1());
    if (r.beforeStart) {
        simulator(r.inject);
    }
    ASSERT_EQ(ask("start"), QStringLiteral("ok"));
    if (!r.beforeStart) {
        ASSERT_TRUE(outputsBecome(kBefore));
        if (r.inject == "kill") {
            simulator_.reset();
        } else {
            simulator(r.inject);
        }
    }

    std::uint16_t expectedOutputs = r.beforeStart ? kBefore : (kDuring & kAutomatic);
    if (outputFault) {
        simulator("inputs " + hexWord(kDuring).toLatin1());
        ASSERT_EQ(ask("click 10"), QStringLiteral("ok"));
        expectedOutputs |= 1u << kManualChannel;
    }
    if (resetOnly) {
        expectedOutputs = kBefore;
        EXPECT_TRUE(waitPinging(
            [&] { return hasEntry("COM2 module 02: outputs restored (read 0000, wanted 0013)"); }));
    } else {
        EXPECT_TRUE(waitPinging([&] { return hasFailure(r.input == Fails::Must ? 1 : 2); }));
    }
    if (r.clear == "restart") {
        startSimulator();
    }
    if (!outputFault && !r.beforeStart && !resetOnly) {
        simulator("inputs " + hexWord(kDuring).toLatin1());
    }
    if (!r.clear.isEmpty() && r.clear != "restart") {
        simulator(r.clear);
    }

    EXPECT_TRUE(outputsBecome(expectedOutputs));
    const std::uint16_t finalInputs = r.beforeStart || resetOnly ? kBefore : kDuring;
    const QList<std::pair<int, int>> finalChanges =
        r.beforeStart ? changesBetween(std::nullopt, kBefore) : changesBetween(kBefore, kDuring);
    EXPECT_TRUE(waitPinging([&] {
        const auto changes = entries().channelChanges();
        return resetOnly || (changes.size() >= finalChanges.size() &&
                             changes.mid(changes.size() - finalChanges.size()) == finalChanges);
    }));
    // A poll may still be under way: one more second, then the report is complete.
    waitPinging([] { return false; }, 1000);

    const Entries found = entries();
    expectFailures(found, 1, 1, r.input);
    expectFailures(found, 2, 2, r.output);
    EXPECT_LE(found.count("COM2 module 02: outputs restored (read 0000, wanted 0013)"),
              resetOnly ? 1 : 0);
    const QList<std::pair<int, int>> changes = found.channelChanges();
    if (r.beforeStart) {
        // No channel shows a word that was never read: the first good one gets the full poll.
        EXPECT_EQ(changes, finalChanges);
        const qsizetype answers = found.texts.indexOf("COM1 module 01: answers again");
        const qsizetype firstChange =
            found.texts.indexOf(kNames[0] + ((kBefore & 1) ? " on" : " off"));
        EXPECT_LT(answers, firstChange);
    } else if (r.clear == "restart") {
        // The restarted simulator may be read before its inputs are set: every entry is still a
        // true change, and the channels end as the inputs are.
        QList<std::pair<int, int>> expectedStart = changesBetween(std::nullopt, kBefore);
        ASSERT_GE(changes.size(), expectedStart.size());
        EXPECT_EQ(changes.mid(0, expectedStart.size()), expectedStart);
        std::array<int, 16> state{};
        for (const auto& [channel, value] : expectedStart) {
            state[channel] = value;
        }
        for (const auto& [channel, value] : changes.mid(expectedStart.size())) {
            EXPECT_NE(state[channel], value) << "channel " << channel << " reported twice";
            state[channel] = value;
        }
        for (int channel = 0; channel < 16; ++channel) {
            EXPECT_EQ(state[channel], reports(channel) ? (finalInputs >> channel) & 1 : 0);
        }
    } else {
        QList<std::pair<int, int>> expected = changesBetween(std::nullopt, kBefore);
        if (!resetOnly) {
            expected << finalChanges;
        }
        EXPECT_EQ(changes, expected);
    }
    EXPECT_EQ(found.count(QStringLiteral("Heater 1 On")), outputFault ? 1 : 0);
    for (const QString& line : reportLines()) {
        EXPECT_LE(line.toLocal8Bit().size(), 200) << line.left(80).toStdString();
    }
    EXPECT_TRUE(station_->isRunning());
    EXPECT_LT(longestPingMs_, kHungMs);
}

const FaultRow kRows[] = {
    {"InputSilent", true, "fault input silent", "fault input none", Fails::Must, Fails::Never},
    {"InputSilentNoChecksum", false, "fault input silent", "fault input none", Fails::Must,
     Fails::Never},
    {"InputDelayed", true, "fault input delay 400", "fault input none", Fails::Must, Fails::Never},
    {"InputDelayedNoChecksum", false, "fault input delay 400", "fault input none", Fails::Must,
     Fails::Never},
    {"InputBadChecksum", true, "fault input checksum", "fault input none", Fails::Must,
     Fails::Never},
    {"InputBadChecksumNoChecksum", false, "fault input checksum", "fault input none", Fails::Must,
     Fails::Never},
    {"InputGarbage", true, "fault input garbage", "fault input none", Fails::Must, Fails::Never},
    {"InputGarbageNoChecksum", false, "fault input garbage", "fault input none", Fails::Must,
     Fails::Never},
    {"InputRefuses", true, "fault input refuse", "fault input none", Fails::Must, Fails::Never},
    {"InputRefusesNoChecksum", false, "fault input refuse", "fault input none", Fails::Must,
     Fails::Never},
    {"InputFloods", true, "fault input flood", "fault input none", Fails::Must, Fails::May},
    {"InputFloodsNoChecksum", false, "fault input flood", "fault input none", Fails::Must,
     Fails::May},
    {"InputSilentFromTheStart", true, "fault input silent", "fault input none", Fails::Must,
     Fails::Never, true},
    {"InputSilentFromTheStartNoChecksum", false, "fault input silent", "fault input none",
     Fails::Must, Fails::Never, true},
    {"InputFloodsFromTheStart", true, "fault input flood", "fault input none", Fails::Must,
     Fails::May, true},
    {"OutputSilent", true, "fault output silent", "fault output none", Fails::Never, Fails::Must},
    {"OutputRefuses", true, "fault output refuse", "fault output none", Fails::Never, Fails::Must},
    {"OutputIgnores", true, "fault output ignore", "fault output none", Fails::Never, Fails::Must},
    {"OutputGarbage", true, "fault output garbage", "fault output none", Fails::Never, Fails::Must},
    {"OutputFloods", true, "fault output flood", "fault output none", Fails::May, Fails::Must},
    {"SimulatorKilledAndRestarted", true, "kill", "restart", Fails::Must, Fails::May},
    {"LineUnpluggedAndPlugged", true, "fault line unplug", "fault line plug", Fails::Must,
     Fails::May},
    {"OutputModuleReset", true, "reset output", "", Fails::Never, Fails::Never},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Line::PseudoTerminal, Line::Tcp)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Line::Tcp ? "Tcp"
                                                                          : "PseudoTerminal");
                         });

}  // namespace
