// End to end, a poll in which all sixteen channels change: the station program runs the workbook
// fixtures/burst-gnumeric.xls (sixteen automatic channels with text, picture and sound) against
// the module pair that this program plays itself on a pseudo-terminal. Every few polls the input
// word flips between 0000 and FFFF; measured is the time from the reply written on the line to the
// last of the sixteen output commands received, less the time this peer took to answer the
// fifteen before it. The platform is the caller's, as for idle_cpu.
// Options: --bursts N (30), --station PATH.
#include "pseudo_terminal_modules.h"
#include "station_run.h"

#include "fieldio/dcon_codec.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInputAddress = 1;
constexpr int kOutputAddress = 2;
constexpr int kPollsBetweenBursts = 4;

// The two modules of the workbook on a pseudo-terminal, answering at once.
class BurstPeer : public bench::PseudoTerminalModules {
  public:
    ~BurstPeer() override { stop(); }

    // From now on the word flips every few polls.
    void arm() { armed_ = true; }

    std::vector<double> bursts() {
        std::lock_guard lock(mutex_);
        return bursts_;
    }

  private:
    void answer(const QByteArray& frame, Clock::time_point received) override {
        const std::optional<dcon::Command> command = dcon::parseCommand(frame, false);
        if (!command) {
            return;
        }
        if (command->address == kInputAddress && command->kind == dcon::CommandKind::ReadInputs) {
            const bool flip = armed_ && ++polls_ % kPollsBetweenBursts == 0;
            if (flip) {
                word_ = word_ == 0 ? 0xFFFF : 0;
            }
            write(dcon::inputWordReply(word_, false));
            if (flip) {
                burstStart_ = Clock::now();
                peerTime_ = Clock::duration::zero();
                outputsLeft_ = 16;
            }
            return;
        }
        if (command->address == kOutputAddress) {
            answerOutputModule(*command, received);
            return;
        }
        write(dcon::refusedReply(command->address, false));
    }

    // Output commands are answered and counted; the station reads the outputs back now and then.
    void answerOutputModule(const dcon::Command& command, Clock::time_point received) {
        switch (command.kind) {
            case dcon::CommandKind::WriteOutputBit:
                if (outputsLeft_ > 0 && --outputsLeft_ == 0) {
                    const auto station = received - burstStart_ - peerTime_;
                    std::lock_guard lock(mutex_);
                    bursts_.push_back(std::chrono::duration<double, std::milli>(station).count());
                }
                outputs_ = command.on ? outputs_ | (1u << command.channel)
                                      : outputs_ & ~(1u << command.channel);
                write(dcon::acknowledgeReply(false));
                peerTime_ += Clock::now() - received;
                return;
            case dcon::CommandKind::WriteOutputs:
                outputs_ = command.word;
                write(dcon::acknowledgeReply(false));
                return;
            case dcon::CommandKind::ReadInputs:
                write(dcon::inputWordReply(outputs_, false));
                return;
            default:
                write(dcon::refusedReply(command.address, false));
        }
    }

    std::atomic<bool> armed_ = false;
    std::uint16_t word_ = 0;
    std::uint16_t outputs_ = 0;
    int polls_ = 0;
    int outputsLeft_ = 0;
    Clock::time_point burstStart_;
    Clock::duration peerTime_{};
    std::mutex mutex_;
    std::vector<double> bursts_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int bursts = 30;
    QString station = QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta");
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--bursts")) {
            bursts = arguments[i + 1].toInt();
        } else if (arguments[i] == QLatin1String("--station")) {
            station = arguments[i + 1];
        }
    }
    if (bursts <= 0 || arguments.size() % 2 == 0) {
        std::fprintf(stderr, "usage: burst_latency [--bursts N] [--station PATH]\n");
        return 2;
    }

    BurstPeer peer;
    if (peer.line().isEmpty()) {
        std::fprintf(stderr, "burst_latency: no pseudo-terminal\n");
        return 1;
    }
    peer.start();
    bench::RunningStation running(
        station, QStringLiteral(QUORVANTA_SOURCE_DIR "/bench/fixtures/burst-gnumeric.xls"),
        peer.line());
    if (!running.error().isEmpty()) {
        std::fprintf(stderr, "burst_latency: %s\n", qPrintable(running.error()));
        return 1;
    }
    peer.arm();
    const QDeadlineTimer deadline(std::chrono::seconds(5 + bursts * 2));
    while (int(peer.bursts().size()) < bursts && running.isRunning() && !deadline.hasExpired()) {
        QThread::msleep(100);
    }
    const std::vector<double> times = peer.bursts();
    if (int(times.size()) < bursts) {
        std::fprintf(stderr, "burst_latency: %d of %d bursts seen\n", int(times.size()), bursts);
        return 1;
    }
    std::printf(
        "platform %s, %d bursts of sixteen changes: station time median %.2f ms, "
        "p90 %.2f ms, min %.2f ms, max %.2f ms\n",
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("(default)"))), bursts,
        bench::percentile(times, 0.5), bench::percentile(times, 0.9), bench::percentile(times, 0.0),
        bench::percentile(times, 1.0));
    return 0;
}
