/*
 * Tests the simulated pair of DCON modules at two levels. The fixture hands command frames
 * straight to the modules and compares the reply, the output word and the change signal, with no
 * line or second thread between. The last test goes through a running host: a module link writes
 * over the host's line, the modules answer in the host's thread, and the changed word returns to
 * the test's thread as a queued signal, which arrives only once the event loop runs there.
 */
#include "test_printers.h"

#include "fieldio/dcon_codec.h"
#include "fieldio/dcon_module_link.h"
#include "simulated_modules.h"
#include "simulator_host.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Input module at address 1 with checksums, output module at address 2 without, 19200 baud.
class SimulatedPair : public ::testing::Test {
  protected:
    static SimulatedPairSettings settings() { return {{1, true}, {2, false}, 19200}; }

    // The reply to `frame`, or "(none)".
    std::string answer(const QByteArray& frame) {
        // An empty optional means that neither module replies, which differs from a reply that
        // refuses the command.
        const std::optional<SimulatedModules::Answer> heard = modules.hear(frame);
        return heard ? heard->reply.toStdString() : "(none)";
    }

    SimulatedModules modules{settings()};
};

// A module refuses what it hears but cannot do, such as a write to the input module or an unknown
// command with a good checksum. It stays silent when the address is not its own or when the
// checksum it expects is missing.
TEST_F(SimulatedPair, AnswersAsItsModuleTypeDoes) {
    modules.setInputs(0x00A5);
    const struct {
        QByteArray frame;
        QByteArray reply;
    } cases[] = {
        {dcon::readInputsCommand(1, true), dcon::inputWordReply(0x00A5, true)},
        {dcon::readConfigurationCommand(1, true), dcon::frame("!01400740", true)},
        {dcon::readNameCommand(1, true), dcon::frame("!017051", true)},
        {dcon::readConfigurationCommand(2, false), "!02400700\r"},
        {dcon::readNameCommand(2, false), "!027043\r"},
        {dcon::writeOutputsCommand(1, 0x0001, true), dcon::refusedReply(1, true)},
        {dcon::writeOutputBitCommand(1, 0, true, true), dcon::refusedReply(1, true)},
        {"$01X" + QByteArray::number(dcon::checksum("$01X"), 16).toUpper() + "\r",
         dcon::refusedReply(1, true)},
        {dcon::readInputsCommand(3, false), "(none)"},
        {dcon::readInputsCommand(1, false), "(none)"},
        {"@01\x00\r", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dcon::printable(c.frame).toStdString());
        EXPECT_EQ(answer(c.frame), c.reply.toStdString());
    }
}

TEST_F(SimulatedPair, OutputCommandsSetTheOutputsAndReadBack) {
    QSignalSpy changes(&modules, &SimulatedModules::outputsChanged);
    EXPECT_EQ(answer(dcon::writeOutputsCommand(2, 0x8001, false)), ">\r");
    EXPECT_EQ(answer(dcon::writeOutputBitCommand(2, 9, true, false)), ">\r");
    EXPECT_EQ(answer(dcon::writeOutputBitCommand(2, 0, false, false)), ">\r");
    EXPECT_EQ(answer(dcon::writeOutputBitCommand(2, 0, false, false)), ">\r");
    // Traced: 8001 with bit 9 set is 8201, and with bit 0 cleared 8200. The second clearing of bit
    // 0 is acknowledged too but changes nothing, so four commands give three signals.
    EXPECT_EQ(modules.outputs(), 0x8200);
    EXPECT_EQ(answer(dcon::readInputsCommand(2, false)), ">8200\r");
    EXPECT_EQ(changes.size(), 3);
}

TEST_F(SimulatedPair, FaultsChangeTheAnswersOfOneModuleOnly) {
    modules.setFault(SimulatedModules::Module::Output, Fault::Ignore);
    // Under Ignore the write gets "!02" instead of ">" and the outputs stay 0, while reads are
    // still answered normally.
    EXPECT_EQ(answer(dcon::writeOutputBitCommand(2, 3, true, false)), "!02\r");
    EXPECT_EQ(modules.outputs(), 0);
    EXPECT_EQ(answer(dcon::readInputsCommand(2, false)), ">0000\r");
    EXPECT_EQ(answer(dcon::readInputsCommand(1, true)),
              dcon::inputWordReply(0, true).toStdString());

    modules.setFault(SimulatedModules::Module::Input, Fault::Delay, 70ms);
    const std::optional<SimulatedModules::Answer> delayed =
        modules.hear(dcon::readInputsCommand(1, true));
    ASSERT_TRUE(delayed);
    // The delay is handed back beside a complete, valid reply, so waiting is left to the caller.
    EXPECT_EQ(delayed->delay, 70ms);
    EXPECT_EQ(dcon::parseInputWordReply(delayed->reply, true).error, dcon::FrameError::None);
}

TEST(SimulatorHost, AnswersTheLinkFromItsOwnThread) {
    QTemporaryDir directory;
    SimulatorOptions options;
    options.modules = {{1, false}, {2, false}, 9600};
    options.linkPath = directory.filePath(QStringLiteral("bus"));
    SimulatorHost host(options);
    ASSERT_EQ(host.error(), QString());
    EXPECT_EQ(host.lineAddress(), options.linkPath);
    // A receiver in this thread, as a panel would be: the signal reaches it through the queue.
    QObject receiver;
    std::optional<std::uint16_t> shownOutputs;
    QObject::connect(host.modules(), &SimulatedModules::outputsChanged, &receiver,
                     [&](std::uint16_t word) { shownOutputs = word; });

    // The link finds its line by port number: port 1, chosen below, leads to the host's address.
    DconModuleLink link{10000ms, {{1, host.lineAddress()}}};
    link.ComPort(1);
    link.BaudRate(9600);
    link.ModuleAddress(2);
    link.OutputChannel(4);
    link.WriteOutputBit(true);

    EXPECT_EQ(link.StatusCode(), DconModuleLink::Ok) << link.StatusText().toStdString();
    // The write has been answered, but the signal still waits in this thread's queue. The lambda
    // runs inside qWaitFor, in this thread, so the captured variable needs no lock. Channel 4
    // alone gives 1 << 4 = 0x0010.
    EXPECT_FALSE(shownOutputs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOutputs.has_value(); }, 10000));
    EXPECT_EQ(shownOutputs, 0x0010);
}

}  // namespace
