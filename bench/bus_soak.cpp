// A long run of the real station against the real simulator on a pseudo-terminal: random input
// words (each flipping up to sixteen inputs), a fault of the bus every few hundred changes, the
// kinds in turn. Every word is waited for in the report; at the end the report's channel entries
// are compared with the changes made, channel by channel: lost, duplicated and invented entries
// are counted, and the outputs of the automatic channels must equal their inputs.
//   bus_soak [--changes N (20000)] [--fault-every N (300)] [--seed N (1)]
// Exit code 0 when nothing was lost, duplicated or invented and every fault was reported once.
#include "station_run.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The fixture workbook's channels (tests/fixtures/README.md): 0..9 automatic, every channel but
// 6 and 13 reports "<name> off" / "<name> on".
const QStringList kNames{"Pump 1",     "Pump 2",  "Pump 3",     "Pump 4",   "Valve 1",  "Valve 2",
                         "Valve 3",    "Valve 4", "Fan 1",      "Fan 2",    "Heater 1", "Heater 2",
                         "Alarm horn", "Door",    "Level high", "Level low"};
constexpr std::uint16_t kAutomatic = 0x03FF;
constexpr int kWaitMs = 30000;

bool reports(int channel) {
    return channel != 6 && channel != 13;
}

QByteArray hexWord(std::uint16_t word) {
    return QByteArray::number(word, 16).rightJustified(4, '0').toUpper();
}

struct Options {
    int changes = 20000;
    int faultEvery = 300;
    quint32 seed = 1;
};

struct Fault {
    const char* inject;
    const char* clear;
    int port;  // the module that must fail: 1 input, 2 output; 0: none (a reset)
};

const Fault kFaults[] = {
    {"fault input silent", "fault input none", 1},
    {"fault output refuse", "fault output none", 2},
    {"fault input garbage", "fault input none", 1},
    {"fault output silent", "fault output none", 2},
    {"fault input flood", "fault input none", 1},
    {"reset output", nullptr, 0},
    {"fault input checksum", "fault input none", 1},
    {"fault output ignore", "fault output none", 2},
    {"fault line unplug", "fault line plug", 1},
    {"fault input refuse", "fault input none", 1},
    {"fault output garbage", "fault output none", 2},
    {"fault input delay 400", "fault input none", 1},
};

// The report's entries after the start entry, read as they come.
class ReportReader {
  public:
    explicit ReportReader(const QString& path) : path_(path) {}

    const QStringList& texts() {
        QFile file(path_);
        if (file.open(QIODevice::ReadOnly) && file.seek(offset_)) {
            partial_ += file.readAll();
            offset_ = file.pos();
        }
        for (qsizetype end; (end = partial_.indexOf("\r\n")) >= 0;) {
            const QString text = QString::fromLocal8Bit(partial_.left(end)).section(" | ", 2);
            partial_.remove(0, end + 2);
            if (started_) {
                texts_ << text;
            }
            started_ = started_ || text == QLatin1String("  Start");
        }
        return texts_;
    }

  private:
    QString path_;
    qint64 offset_ = 0;
    QByteArray partial_;
    bool started_ = false;
    QStringList texts_;
};

// (channel, value) of a channel entry, or channel -1.
std::pair<int, int> channelEntry(const QString& text) {
    for (int channel = 0; channel < 16; ++channel) {
        if (reports(channel)) {
            if (text == kNames[channel] + QStringLiteral(" on")) {
                return {channel, 1};
            }
            if (text == kNames[channel] + QStringLiteral(" off")) {
                return {channel, 0};
            }
        }
    }
    return {-1, 0};
}

int longestCommonSubsequence(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<int> row(b.size() + 1, 0);
    for (const int x : a) {
        int diagonal = 0;
        for (size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = x == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool waitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(kWaitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

int countFailures(const QStringList& texts, int port) {
    const QString prefix = QStringLiteral("COM%1 ").arg(port);
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString& text) {
        return text.startsWith(prefix) && !text.endsWith(QLatin1String(": answers again")) &&
               !text.contains(QLatin1String(": outputs restored ("));
    }));
}

int countRestores(const QStringList& texts) {
    return int(std::count_if(texts.begin(), texts.end(), [](const QString& text) {
        return text.contains(QLatin1String(": outputs restored ("));
    }));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    Options options;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--changes")) {
            options.changes = value;
        } else if (arguments[i] == QLatin1String("--fault-every")) {
            options.faultEvery = value;
        } else if (arguments[i] == QLatin1String("--seed")) {
            options.seed = quint32(value);
        }
    }

    QTemporaryDir folder;
    bench::Child simulator(QStringLiteral(QUORVANTA_BINARY_DIR "/sim/quorvanta-sim"),
                           {QStringLiteral("--input-checksum"), QStringLiteral("--link"),
                            folder.filePath(QStringLiteral("bus"))});
    const QString line = simulator.takeLine(QStringLiteral("line "));
    bench::RunningStation station(QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta"),
                                  QStringLiteral(QUORVANTA_FIXTURES_DIR "/station-xlwt.xls"), line);
    if (line.isEmpty() || !station.error().isEmpty()) {
        std::fprintf(stderr, "bus_soak: %s\n", qPrintable(station.error()));
        return 1;
    }
    ReportReader report(station.drive() + QStringLiteral("/Quorvanta/Pump station.txt"));

    // The initial full poll of word 0.
    std::vector<std::vector<int>> expected(16);
    int expectedEntries = 0;
    for (int channel = 0; channel < 16; ++channel) {
        if (reports(channel)) {
            expected[channel].push_back(0);
            ++expectedEntries;
        }
    }
    const auto channelEntries = [&] {
        return int(std::count_if(report.texts().begin(), report.texts().end(),
                                 [](const QString& t) { return channelEntry(t).first >= 0; }));
    };
    bool stalled = !waitFor([&] { return channelEntries() >= expectedEntries; });

    QRandomGenerator random(options.seed);
    std::uint16_t word = 0;
    int changes = 0;
    int words = 0;
    int nextFault = options.faultEvery;
    int faults = 0;
    int faultsNotReported = 0;
    // Failure entries of the module on `port`, or with port 0 the restores of the outputs.
    const auto reported = [&](int port) {
        return port == 0 ? countRestores(report.texts()) : countFailures(report.texts(), port);
    };
    while (changes < options.changes && !stalled) {
        std::uint16_t flips = 0;
        while (flips == 0) {
            for (int bit = 0; bit < 16; ++bit) {
                flips |= random.bounded(4) != 0 ? (1u << bit) : 0;
            }
        }
        const std::uint16_t next = word ^ flips;
        const Fault* fault = nullptr;
        int reportedBefore = 0;
        if (changes >= nextFault) {
            fault = &kFaults[faults % std::size(kFaults)];
            nextFault += options.faultEvery;
            ++faults;
            reportedBefore = reported(fault->port);
            simulator.write(fault->inject);
        }
        const auto waitForTheReport = [&] {
            faultsNotReported +=
                waitFor([&] { return reported(fault->port) > reportedBefore; }) ? 0 : 1;
        };
        // The input module's failure, and the restore of reset outputs (at the read-back, while
        // no write is due), come before the next word; outputs that are all off need none.
        if (fault && (fault->port == 1 || (fault->port == 0 && (word & kAutomatic) != 0))) {
            waitForTheReport();
        }
        simulator.write("inputs " + hexWord(next));
        // The output module is asked when an automatic output changes, or at the read-back.
        if (fault && fault->port == 2) {
            waitForTheReport();
        }
        if (fault && fault->clear) {
            simulator.write(fault->clear);
        }
        for (int channel = 0; channel < 16; ++channel) {
            if (reports(channel) && ((flips >> channel) & 1)) {
                expected[channel].push_back((next >> channel) & 1);
                ++expectedEntries;
            }
        }
        changes += std::popcount(flips);
        ++words;
        word = next;
        stalled = !waitFor([&] { return channelEntries() >= expectedEntries; });
        simulator.skipOutput();
        if (words % 100 == 0) {
            std::fprintf(stderr, "bus_soak: %d changes, %d faults\n", changes, faults);
        }
    }
    // The last recovery and read-back.
    QThread::msleep(6000);

    std::vector<std::vector<int>> actual(16);
    for (const QString& text : report.texts()) {
        const auto [channel, value] = channelEntry(text);
        if (channel >= 0) {
            actual[channel].push_back(value);
        }
    }
    int lost = 0;
    int duplicated = 0;
    int invented = 0;
    for (int channel = 0; channel < 16; ++channel) {
        const int common = longestCommonSubsequence(expected[channel], actual[channel]);
        lost += int(expected[channel].size()) - common;
        int extra = int(actual[channel].size()) - common;
        for (size_t i = 1; i < actual[channel].size() && extra > 0; ++i) {
            if (actual[channel][i] == actual[channel][i - 1]) {
                ++duplicated;
                --extra;
            }
        }
        invented += extra;
    }
    const QStringList& texts = report.texts();
    const int failures1 = countFailures(texts, 1);
    const int failures2 = countFailures(texts, 2);
    const int answers1 = int(texts.count(QStringLiteral("COM1 module 01: answers again")));
    const int answers2 = int(texts.count(QStringLiteral("COM2 module 02: answers again")));
    const int restored = countRestores(texts);
    simulator.skipOutput();
    simulator.write("outputs?");
    const uint outputs = simulator.takeLine(QStringLiteral("outputs ")).toUInt(nullptr, 16);
    const bool outputsFollow = (outputs & kAutomatic) == (word & kAutomatic);

    std::printf("changes %d in %d words, faults %d (not reported in time: %d)%s\n", changes, words,
                faults, faultsNotReported, stalled ? ", STALLED" : "");
    std::printf("entries expected %d, channel entries %d: lost %d, duplicated %d, invented %d\n",
                expectedEntries, channelEntries(), lost, duplicated, invented);
    std::printf(
        "input module: %d failures, %d recoveries; output module: %d failures, %d "
        "recoveries, %d restores\n",
        failures1, answers1, failures2, answers2, restored);
    std::printf("outputs %04X, inputs %04X: automatic outputs %s\n", outputs, word,
                outputsFollow ? "follow" : "DIFFER");
    const bool good = !stalled && faultsNotReported == 0 && lost == 0 && duplicated == 0 &&
                      invented == 0 && failures1 == answers1 && failures2 == answers2 &&
                      outputsFollow;
    return good ? 0 : 1;
}
