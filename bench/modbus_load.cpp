// The station program as a Modbus TCP server under load: eight clients (libmodbus), each reading
// the sixteen discrete inputs and the ten input registers at 10 Hz, against the demo workbook with
// a Modbus sheet. This program plays both modules on a pseudo-terminal itself, so it sees every
// poll of the input module: the poll period is measured without clients first, then with them.
// Every few seconds an input changes at the module; a watcher asking every millisecond measures
// when the change is visible over Modbus, from the change and from the reply that carried it.
// Options: --seconds N (600, with clients), --baseline-seconds N (60, without), --clients N (8),
// --station PATH.
#include "ods_workbook.h"
#include "pseudo_terminal_modules.h"
#include "station_run.h"

#include "fieldio/dcon_codec.h"

#include <modbus.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kInputAddress = 1;  // with checksum, as the demo workbook has it
constexpr int kOutputAddress = 2;
constexpr std::uint16_t kChangingInput = 1u << 12;  // a manual channel: no output follows

// The demo workbook's two modules on a pseudo-terminal, answering at once.
class ModulePeer : public bench::PseudoTerminalModules {
  public:
    ~ModulePeer() override { stop(); }

    // The input word changes now; the next poll reads it.
    void changeInputs(std::uint16_t word) {
        std::lock_guard lock(mutex_);
        word_ = word;
        changeCarried_.reset();
    }
    // When the reply carrying the last change was written, once it has been.
    std::optional<Clock::time_point> changeCarried() {
        std::lock_guard lock(mutex_);
        return changeCarried_;
    }
    // The times of the input module's reads from now on.
    void startCounting() {
        std::lock_guard lock(mutex_);
        reads_.clear();
    }
    std::vector<Clock::time_point> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

  private:
    void answer(const QByteArray& frame, Clock::time_point) override {
        const std::optional<int> address = dcon::commandAddress(frame);
        const bool checksum = address == kInputAddress;
        const std::optional<dcon::Command> command = dcon::parseCommand(frame, checksum);
        if (!command) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (command->address == kInputAddress && command->kind == dcon::CommandKind::ReadInputs) {
            write(dcon::inputWordReply(word_, true));
            reads_.push_back(Clock::now());
            if (!changeCarried_) {
                changeCarried_ = Clock::now();
            }
        } else if (command->address == kOutputAddress &&
                   command->kind == dcon::CommandKind::ReadInputs) {
            write(dcon::inputWordReply(outputs_, false));
        } else if (command->address == kOutputAddress &&
                   command->kind == dcon::CommandKind::WriteOutputBit) {
            outputs_ = command->on ? outputs_ | (1u << command->channel)
                                   : outputs_ & ~(1u << command->channel);
            write(dcon::acknowledgeReply(false));
        } else if (command->address == kOutputAddress &&
                   command->kind == dcon::CommandKind::WriteOutputs) {
            outputs_ = command->word;
            write(dcon::acknowledgeReply(false));
        } else {
            write(dcon::refusedReply(command->address, checksum));
        }
    }

    std::mutex mutex_;
    std::uint16_t word_ = 0;
    std::uint16_t outputs_ = 0;
    std::optional<Clock::time_point> changeCarried_ = Clock::time_point{};
    std::vector<Clock::time_point> reads_;
};

modbus_t* connectedClient(int port) {
    modbus_t* client = modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(client, 1, 0);
    for (int attempt = 0; attempt < 300 && modbus_connect(client) != 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return client;
}

// One client: both reads at 10 Hz until `stop`, each read's time kept.
struct LoadClient {
    std::vector<double> responseMs;
    int errors = 0;
    std::thread thread;

    void run(int port, Clock::duration offset, const std::atomic<bool>& stop) {
        thread = std::thread([this, port, offset, &stop] {
            modbus_t* client = connectedClient(port);
            std::uint8_t bits[16];
            std::uint16_t registers[10];
            auto next = Clock::now() + offset;
            while (!stop) {
                std::this_thread::sleep_until(next);
                next += std::chrono::milliseconds(100);
                const auto start = Clock::now();
                errors += modbus_read_input_bits(client, 0, 16, bits) == 16 ? 0 : 1;
                const auto between = Clock::now();
                errors += modbus_read_input_registers(client, 0, 10, registers) == 10 ? 0 : 1;
                const auto end = Clock::now();
                responseMs.push_back(Milliseconds(between - start).count());
                responseMs.push_back(Milliseconds(end - between).count());
            }
            modbus_close(client);
            modbus_free(client);
        });
    }
};

std::vector<double> periodsMs(const std::vector<Clock::time_point>& reads) {
    std::vector<double> periods;
    for (std::size_t i = 1; i < reads.size(); ++i) {
        periods.push_back(Milliseconds(reads[i] - reads[i - 1]).count());
    }
    return periods;
}

// Changes the input word and watches, every millisecond, until a Modbus client sees it: the
// times from the change and from the reply that carried it.
struct Visibility {
    std::vector<double> fromChangeMs;
    std::vector<double> fromReplyMs;
};

void probeChange(ModulePeer& peer, modbus_t* watcher, std::uint16_t word, Visibility& seen) {
    const auto changed = Clock::now();
    peer.changeInputs(word);
    const auto deadline = changed + std::chrono::seconds(5);
    std::uint16_t read = 0;
    while (Clock::now() < deadline) {
        if (modbus_read_input_registers(watcher, 0, 1, &read) == 1 && read == word) {
            const auto visible = Clock::now();
            seen.fromChangeMs.push_back(Milliseconds(visible - changed).count());
            seen.fromReplyMs.push_back(
                Milliseconds(visible - peer.changeCarried().value_or(visible)).count());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int seconds = 600;
    int baselineSeconds = 60;
    int clients = 8;
    QString station = QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta");
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--seconds")) {
            seconds = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--baseline-seconds")) {
            baselineSeconds = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--clients")) {
            clients = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--station")) {
            station = arguments[i + 1];
        }
    }
    if (seconds <= 0 || baselineSeconds <= 0 || clients <= 0 || clients > 15 ||
        arguments.size() % 2 == 0) {
        std::fprintf(stderr,
                     "usage: modbus_load [--seconds N] [--baseline-seconds N] [--clients 1..15] "
                     "[--station PATH]\n");
        return 2;
    }

    QTemporaryDir folder;
    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const QString workbook = folder.filePath(QStringLiteral("I-O.xls"));
    std::vector<NamedSheet> sheets = workbookSheets(bench::demoFolder() + "/I-O.xls");
    sheets.emplace_back(
        QStringLiteral("Modbus"),
        SheetRows{{"Setting", "Value"}, {"Listen", QStringLiteral("127.0.0.1:%1").arg(port)}});
    if (!writeOdsWorkbook(workbook, sheets)) {
        std::fprintf(stderr, "modbus_load: cannot write the workbook\n");
        return 1;
    }
    ModulePeer peer;
    if (peer.line().isEmpty()) {
        std::fprintf(stderr, "modbus_load: no pseudo-terminal\n");
        return 1;
    }
    peer.start();
    bench::RunningStation running(station, workbook, peer.line());
    if (!running.error().isEmpty()) {
        std::fprintf(stderr, "modbus_load: %s\n", qPrintable(running.error()));
        return 1;
    }
    // Without clients.
    Visibility visibility;
    peer.startCounting();
    std::this_thread::sleep_for(std::chrono::seconds(baselineSeconds));
    const std::vector<double> quietPolls = periodsMs(peer.reads());

    std::atomic<bool> stop = false;
    std::vector<LoadClient> load(static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        load[std::size_t(i)].run(port, std::chrono::milliseconds(100 * i / clients), stop);
    }
    // Connected only now: a client silent for 60 s is disconnected.
    modbus_t* watcher = connectedClient(port);
    peer.startCounting();
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::uint16_t word = 0;
    int probes = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        word ^= kChangingInput;
        probeChange(peer, watcher, word, visibility);
        ++probes;
    }
    const std::vector<double> loadedPolls = periodsMs(peer.reads());
    stop = true;
    std::vector<double> responses;
    int errors = 0;
    for (LoadClient& client : load) {
        client.thread.join();
        responses.insert(responses.end(), client.responseMs.begin(), client.responseMs.end());
        errors += client.errors;
    }
    modbus_close(watcher);
    modbus_free(watcher);
    if (!running.isRunning()) {
        std::fprintf(stderr, "modbus_load: the station ended\n");
        return 1;
    }

    const double quietP99 = bench::percentile(quietPolls, 0.99);
    const double loadedP99 = bench::percentile(loadedPolls, 0.99);
    std::printf(
        "%d clients x 2 reads at 10 Hz for %d s: %zu requests, %d errors; response median "
        "%.3f ms, p99 %.3f ms, max %.3f ms (goal p99 <= 5 ms)\n",
        clients, seconds, responses.size(), errors, bench::percentile(responses, 0.5),
        bench::percentile(responses, 0.99), bench::percentile(responses, 1.0));
    std::printf(
        "poll period without clients (%d s): median %.2f ms, p99 %.2f ms; with clients: median "
        "%.2f ms, p99 %.2f ms; p99 ratio %.3f\n",
        baselineSeconds, bench::percentile(quietPolls, 0.5), quietP99,
        bench::percentile(loadedPolls, 0.5), loadedP99, quietP99 > 0 ? loadedP99 / quietP99 : 0.0);
    std::printf(
        "%d input changes, %zu seen: visible after the change median %.1f ms, max %.1f ms "
        "(bound: one poll %.1f ms + 10 ms); after the reply that carried it median %.2f ms, max "
        "%.2f ms\n",
        probes, visibility.fromChangeMs.size(), bench::percentile(visibility.fromChangeMs, 0.5),
        bench::percentile(visibility.fromChangeMs, 1.0), bench::percentile(loadedPolls, 0.5),
        bench::percentile(visibility.fromReplyMs, 0.5),
        bench::percentile(visibility.fromReplyMs, 1.0));
    return errors == 0 && int(visibility.fromChangeMs.size()) == probes ? 0 : 1;
}
