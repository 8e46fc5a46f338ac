// A sick bus: failures of either module are reported once per outage, a failing module is tried
// once a second, the station keeps the outputs it wants and restores them.

#include "poll_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

const QString kInputFailure = QStringLiteral("COM1 module 01: no reply within 200 ms");
const QString kInputAnswers = QStringLiteral("COM1 module 01: answers again");
const QString kOutputFailure = QStringLiteral("COM2 module 05: command refused by the module");
const QString kOutputAnswers = QStringLiteral("COM2 module 05: answers again");

class BusSupervisionTest : public PollFixture {
  protected:
    BusSupervisionTest() {
        form().station.MonotonicNow = [this] { return now; };
        form().station.Timer2->start();
        watched.watcher->reset();
    }

    // Runs a tick `after` the previous one and returns what it did.
    QStringList tickAfter(std::chrono::milliseconds after) {
        now += after;
        form().station.Timer2_Timer();
        return watched.takeTrace();
    }

    // The report entries and the link accesses that reach the wire, in order.
    static QStringList entriesAndWire(const QStringList& trace) {
        QStringList kept;
        for (const QString& call : trace) {
            if (call.startsWith(QStringLiteral("Report: "))) {
                kept << call.mid(QStringLiteral("Report: 18.12.2026 | 11:05:00 | ").size());
            } else if (call.startsWith(QStringLiteral("ReadInputWord")) ||
                       call.startsWith(QStringLiteral("WriteOutput")) ||
                       call.startsWith(QStringLiteral("StatusCode"))) {
                kept << call;
            }
        }
        return kept;
    }

    std::chrono::steady_clock::time_point now{};
};

// Whatever the checksum setting: one entry when the outage begins, one when it ends, the changes
// made meanwhile at recovery; between, one try a second and nothing written.
class InputOutageTest : public BusSupervisionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InputOutageTest, OneEntryEachWayTriesOnceASecondAndReportsTheChangesAtRecovery) {
    state().ChecksumIn = GetParam();
    configure(5, 1, 0, 1);
    watched.link.inputWords = {0, 0, 0x20};
    watched.link.statusCodes = {4, 4, 0};
    watched.link.statusTexts = {kInputFailure};

    EXPECT_EQ(entriesAndWire(tickAfter(0ms)),
              (QStringList{"ReadInputWord -> 0", "StatusCode -> 4", kInputFailure}));
    EXPECT_EQ(form().Label3->text(), kInputFailure);
    EXPECT_TRUE(form().station.Timer2->isActive());
    for (const auto after : {250ms, 250ms, 250ms}) {
        EXPECT_EQ(tickAfter(after), QStringList{});
    }
    EXPECT_EQ(entriesAndWire(tickAfter(250ms)),
              (QStringList{"ReadInputWord -> 0", "StatusCode -> 4"}));

    // The module answers with channel 5 switched on during the outage.
    EXPECT_EQ(entriesAndWire(tickAfter(1000ms)),
              (QStringList{"ReadInputWord -> 32", "StatusCode -> 0", kInputAnswers,
                           QStringLiteral("Channel 5 on"), "WriteOutputBit(true)",
                           "StatusCode -> 0", "ReadInputWord -> 32", "StatusCode -> 0"}));
    EXPECT_EQ(form().Label3->text(), kInputAnswers);
    EXPECT_EQ(entriesAndWire(tickAfter(250ms)),
              (QStringList{"ReadInputWord -> 32", "StatusCode -> 0"}));
}

INSTANTIATE_TEST_SUITE_P(Checksum, InputOutageTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Until one good word has come, no channel reacts; the first one gets the initial full poll.
TEST_F(BusSupervisionTest, NoChannelReactsBeforeTheFirstGoodWord) {
    for (int i = 0; i < kChannelCount; ++i) {
        configure(i, 0, 0, 1);
    }
    state().InputWordRead = false;
    state().PrevInputWord = 3;
    watched.link.inputWords = {0, 0x00F3};
    watched.link.statusCodes = {4, 0};
    watched.link.statusTexts = {kInputFailure};

    form().station.NahOpros();
    EXPECT_EQ(entriesAndWire(watched.takeTrace()),
              (QStringList{"ReadInputWord -> 0", "StatusCode -> 4", kInputFailure}));
    EXPECT_EQ(tickAfter(500ms), QStringList{});

    QStringList played;
    QStringList written;
    for (const QString& call : tickAfter(500ms)) {
        if (call.startsWith(QStringLiteral("FileName "))) {
            played << call.mid(9);
        } else if (call.startsWith(QStringLiteral("WriteOutputBit"))) {
            written << call;
        }
    }
    QStringList expectedPlayed;
    QStringList expectedWritten;
    for (int i = 0; i < kChannelCount; ++i) {
        const int bit = (0x00F3 >> i) & 1;
        expectedPlayed << soundPath(i, bit);
        expectedWritten << (bit ? QStringLiteral("WriteOutputBit(true)")
                                : QStringLiteral("WriteOutputBit(false)"));
    }
    EXPECT_EQ(played, expectedPlayed);
    EXPECT_EQ(written, expectedWritten);
    EXPECT_EQ(state().WantedOutputs, 0x00F3);
    EXPECT_EQ(state().PrevInputWord, 0x00F3);
}

// A failing output module: the first failure is reported; later writes only change the wanted
// word, manual commands included; once a second the whole word goes out, and the first success
// is reported.
TEST_F(BusSupervisionTest, OutputOutageKeepsTheWantedWordAndSendsItWhenTheModuleAnswers) {
    state().ChannelCaption[2] = QStringLiteral("Pump");
    form().Command4[2]->setText(QStringLiteral("Pump On"));
    watched.link.statusCodes = {6, 6, 0};
    watched.link.statusTexts = {kOutputFailure};
    watched.link.inputWords = {0x001C};

    form().station.Fire(3, 1);
    EXPECT_EQ(entriesAndWire(watched.takeTrace()),
              (QStringList{"WriteOutputBit(true)", "StatusCode -> 6", kOutputFailure}));
    EXPECT_EQ(form().Label3->text(), kOutputFailure);

    form().station.Fire(4, 1);
    EXPECT_EQ(entriesAndWire(watched.takeTrace()), QStringList{});
    form().Command4_Click(2);
    EXPECT_EQ(entriesAndWire(watched.takeTrace()), QStringList{"Pump On"});
    EXPECT_EQ(form().Command4[2]->text(), QStringLiteral("Pump Off"));
    EXPECT_EQ(state().WantedOutputs, 0x001C);

    form().station.SuperviseOutputModule();
    EXPECT_EQ(entriesAndWire(watched.takeTrace()), QStringList{});
    now += 1s;
    form().station.SuperviseOutputModule();
    EXPECT_EQ(entriesAndWire(watched.takeTrace()),
              (QStringList{"WriteOutputWord 001C", "StatusCode -> 6"}));
    now += 1s;
    form().station.SuperviseOutputModule();
    EXPECT_EQ(entriesAndWire(watched.takeTrace()),
              (QStringList{"WriteOutputWord 001C", "StatusCode -> 0", kOutputAnswers,
                           "ReadInputWord -> 28", "StatusCode -> 0"}));

    form().station.Fire(4, 0);
    EXPECT_EQ(entriesAndWire(watched.takeTrace()),
              (QStringList{"WriteOutputBit(false)", "StatusCode -> 0"}));
}

struct ReadBack {
    const char* name;
    std::int32_t read;
    std::int32_t status;
    QStringList wire;
};

class ReadBackTest : public BusSupervisionTest, public ::testing::WithParamInterface<ReadBack> {};

// Every five seconds the outputs are read back; a module that lost them (a reset, a power cycle)
// gets the wanted word again, and one entry says so.
TEST_P(ReadBackTest, OutputsAreReadBackEveryFiveSeconds) {
    const ReadBack& row = GetParam();
    for (const int channel : {0, 1, 4, 5, 6, 7}) {
        form().station.Fire(channel, 1);
    }
    watched.takeTrace();
    watched.link.inputWords = {row.read};
    watched.link.statusCodes = {row.status};
    watched.link.statusTexts = {kOutputFailure};

    form().station.SuperviseOutputModule();
    now += 4900ms;
    form().station.SuperviseOutputModule();
    EXPECT_EQ(entriesAndWire(watched.takeTrace()), QStringList{});
    now += 100ms;
    form().station.SuperviseOutputModule();

    QStringList expected{QStringLiteral("ReadInputWord -> %1").arg(row.read),
                         QStringLiteral("StatusCode -> %1").arg(row.status)};
    expected << row.wire;
    EXPECT_EQ(entriesAndWire(watched.takeTrace()), expected);
    EXPECT_EQ(state().OutputModule.Failing, row.status != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ReadBackTest,
    ::testing::Values(ReadBack{"AsWanted", 0x00F3, 0, {}},
                      ReadBack{"Lost",
                               0x4003,
                               0,
                               {"WriteOutputWord 00F3", "StatusCode -> 0",
                                "COM2 module 05: outputs restored (read 4003, wanted 00F3)"}},
                      ReadBack{"ModuleFails", 0, 6, {kOutputFailure}}),
    RowName());

}  // namespace
