/*
 * Runs the real DconModuleLink against a quorvanta-sim process and compares what the link reports
 * with what the simulator was told or says it holds. Commands to the simulator set the inputs,
 * faults and noise behind the link's back; the link then does one operation, and its word, status
 * code and text are checked. The parameterised tests run on a pseudo-terminal and on TCP, with a
 * fixture that keeps the line and the link across simulator restarts. The tests at the end need a
 * real device: they cover stray input, locks of other programs, one device under two names and
 * stale lock files.
 */
#include "foreign_lock_file.h"
#include "simulator_process.h"
#include "test_printers.h"

#include "fieldio/dcon_module_link.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The parameter of the fixture below; each TEST_P runs once for each value.
enum class LineKind { PseudoTerminal, Tcp };

// A fault mode of the simulator and the status it must give.
struct FaultCase {
    // The words that follow "fault input " or "fault output " in the simulator's command, with an
    // argument where the mode has one, as in "delay 400".
    const char* fault;
    std::int32_t status;
    QString text;
};

// These must agree with the addresses that the simulator uses when it is given none, since no test
// here passes an address to it.
constexpr std::int16_t kInputAddress = 1;
constexpr std::int16_t kOutputAddress = 2;
// Waiting for a reply that comes; expected failures use kShortTimeout.
constexpr auto kGenerousTimeout = 10000ms;
// The expected texts contain this number ("no reply within 150 ms"), and the "delay 400" fault
// counts as no reply only while the timeout is below 400 ms. A new value has to fit both.
constexpr auto kShortTimeout = 150ms;

// The link on COM1, against quorvanta-sim with the input module at address 1 and the output
// module at address 2, on a pseudo-terminal behind a stable symlink or on a TCP port. A restart
// of the simulator keeps the symlink or the port, so COM1 stays the same line.
class LinkAgainstSimulator : public ::testing::TestWithParam<LineKind> {
  protected:
    // Serves for the first start and for restarts. The ASSERT inside leaves only this function, so
    // after a failed start the test itself goes on and fails at its next step.
    void startSimulator(const QStringList& moduleArguments) {
        QStringList arguments = moduleArguments;
        if (GetParam() == LineKind::PseudoTerminal) {
            arguments << QStringLiteral("--link") << directory.filePath(QStringLiteral("bus"));
        } else {
            // The port is 0 at the first start, which leaves the choice to the system. The port
            // actually taken is read from the simulator's printed address below, and a restart
            // then asks for that same one.
            arguments << QStringLiteral("--tcp") << QString::number(tcpPort);
        }
        ASSERT_TRUE(simulator.start(arguments));
        if (GetParam() == LineKind::Tcp) {
            tcpPort = static_cast<quint16>(QUrl(simulator.line()).port());
        }
        // A restart keeps the line, and the link that knows it.
        if (!link) {
            // Made only after the first start, because the address of a TCP line is not known
            // earlier. COM1 and COM2 lead to the same line, so a test can show that messages name
            // the selected port.
            link = std::make_unique<DconModuleLink>(
                kGenerousTimeout,
                DconModuleLink::LineMap{{1, simulator.line()}, {2, simulator.line()}});
        }
    }

    void selectInputModule(bool checksum) { select(kInputAddress, checksum); }
    void selectOutputModule(bool checksum) { select(kOutputAddress, checksum); }

    // Sets everything an operation depends on, so a test can call it at any time without regard to
    // what was selected before. It always picks COM1; a test that wants COM2 changes the port
    // afterwards.
    void select(std::int16_t address, bool checksum) {
        link->ComPort(1);
        // The module type follows from the address, so any address other than the input module's
        // selects the output type.
        link->ModuleType(address == kInputAddress ? ModuleLink::kInputModuleType
                                                  : ModuleLink::kOutputModuleType);
        link->BaudRate(9600);
        link->ModuleAddress(address);
        link->ConfigFlag(true);
        link->ChecksumEnabled(checksum);
    }

    // Success must also leave the text empty, so a message from an earlier failure may not linger.
    void expectSuccess() {
        EXPECT_EQ(link->StatusCode(), DconModuleLink::Ok);
        EXPECT_EQ(link->StatusText(), QString());
    }

    // Members are destroyed in reverse order: the link goes first, then the simulator, and last
    // the directory that holds the symlink.
    QTemporaryDir directory;
    quint16 tcpPort = 0;
    SimulatorProcess simulator;
    std::unique_ptr<DconModuleLink> link;
};

TEST_P(LinkAgainstSimulator, ReadsTheInputWordWithChecksumOnAndOff) {
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum ? "checksum on" : "checksum off");
        // The second pass starts the simulator anew with the other checksum setting while the link
        // lives on. The link's own setting must match, which selectInputModule() sees to.
        startSimulator(checksum ? QStringList{QStringLiteral("--input-checksum")} : QStringList{});
        selectInputModule(checksum);
        // The words cover no input, the lowest and the highest bit alone, a mixed pattern and all
        // inputs. "8000" and "FFFF" must come back as 32768 and 65535, not as the negative numbers
        // of a signed 16-bit value.
        for (const char* word : {"0000", "0001", "8000", "A05F", "FFFF"}) {
            SCOPED_TRACE(word);
            ASSERT_EQ(simulator.command(QStringLiteral("inputs ") + word), QStringLiteral("ok"));
            EXPECT_EQ(link->ReadInputWord(), QByteArray(word).toInt(nullptr, 16));
            expectSuccess();
        }
    }
}

TEST_P(LinkAgainstSimulator, SwitchesEveryOutputOnAndOff) {
    startSimulator({QStringLiteral("--output-checksum")});
    selectOutputModule(true);
    // The word the outputs should have. It is carried from channel to channel, so a command that
    // disturbs another output shows up at once.
    std::uint32_t expected = 0;
    for (const bool on : {true, false}) {
        for (std::int16_t channel = 0; channel < 16; ++channel) {
            SCOPED_TRACE(QStringLiteral("output %1 %2").arg(channel).arg(on).toStdString());
            link->OutputChannel(channel);
            link->WriteOutputBit(on);
            expectSuccess();
            // Switching on goes 0001, 0003, 0007 up to FFFF; switching off then clears from the
            // bottom, FFFE, FFFC down to 0000.
            expected = on ? expected | (1u << channel) : expected & ~(1u << channel);
            // The simulator answers in four upper-case hex digits, so 255 has to become "00FF"
            // before the comparison.
            EXPECT_EQ(
                simulator.command(QStringLiteral("outputs?")),
                QStringLiteral("outputs ") +
                    QString::number(expected, 16).rightJustified(4, QLatin1Char('0')).toUpper());
        }
    }
}

TEST_P(LinkAgainstSimulator, SimulatorPrintsEachNewOutputWord) {
    startSimulator({});
    selectOutputModule(false);
    // Channel 9 alone is 1 << 9 = 0x0200. Channel 0 then adds 1, which gives 0x0201 and shows that
    // the first output stayed on.
    for (const auto& [channel, printed] : {std::pair{9, "outputs 0200"}, {0, "outputs 0201"}}) {
        link->OutputChannel(channel);
        link->WriteOutputBit(true);
        expectSuccess();
        EXPECT_EQ(simulator.nextPrintedLine(), QString::fromLatin1(printed));
    }
}

TEST_P(LinkAgainstSimulator, EveryReadFaultFailsWithTheLastGoodWord) {
    // The checksum is the low byte of the sum of the characters before it. For ">4321" that is 3E
    // + 34 + 33 + 32 + 31 = 108 in hex, so 08 would be right and the simulated 09 is wrong. In
    // "?01A0" the A0 is correct, so that reply counts as a refusal and not as a bad one.
    const FaultCase cases[] = {
        {"silent", DconModuleLink::NoReply, "COM1 module 01: no reply within 150 ms"},
        {"delay 400", DconModuleLink::NoReply, "COM1 module 01: no reply within 150 ms"},
        {"checksum", DconModuleLink::BadReply,
         "COM1 module 01: reply with a wrong checksum: \">432109\\r\""},
        {"garbage", DconModuleLink::BadReply,
         "COM1 module 01: reply with a wrong leading character: \"\\x15Z\\xFE@@\\r\""},
        {"refuse", DconModuleLink::Refused,
         "COM1 module 01: command refused by the module: \"?01A0\\r\""},
        {"flood", DconModuleLink::BadReply, "COM1 module 01: reply too long: \"AAAAAAAAA\""},
    };
    startSimulator({QStringLiteral("--input-checksum")});
    selectInputModule(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        link->setTimeout(kGenerousTimeout);
        // The good read of 1234 sets the word to fall back on. The inputs then change to 4321, so
        // a returned 1234 can only be the remembered word.
        ASSERT_EQ(simulator.command(QStringLiteral("inputs 1234")), QStringLiteral("ok"));
        ASSERT_EQ(link->ReadInputWord(), 0x1234);
        ASSERT_EQ(simulator.command(QStringLiteral("inputs 4321")), QStringLiteral("ok"));
        ASSERT_EQ(simulator.command(QStringLiteral("fault input ") + c.fault),
                  QStringLiteral("ok"));
        // The short timeout applies to the failing read alone; the good reads around it keep the
        // generous one, so a busy machine does not turn them into failures.
        link->setTimeout(kShortTimeout);

        EXPECT_EQ(link->ReadInputWord(), 0x1234);
        EXPECT_EQ(link->StatusCode(), c.status);
        EXPECT_EQ(link->StatusText(), c.text);

        ASSERT_EQ(simulator.command(QStringLiteral("fault input none")), QStringLiteral("ok"));
        link->setTimeout(kGenerousTimeout);
        // The next read must succeed with nothing selected again, and it brings the word that was
        // waiting in the simulator all along.
        EXPECT_EQ(link->ReadInputWord(), 0x4321);
        expectSuccess();
    }
}

TEST_P(LinkAgainstSimulator, IgnoredAndRefusedOutputCommandsAreFailures) {
    const FaultCase cases[] = {
        {"ignore", DconModuleLink::Ignored,
         "COM2 module 02: output command ignored by the module in its safe state (host "
         "watchdog): \"!02\\r\""},
        {"refuse", DconModuleLink::Refused,
         "COM2 module 02: command refused by the module: \"?02\\r\""},
    };
    startSimulator({});
    select(kOutputAddress, false);
    // select() has chosen COM1, so the port is changed after it. Both ports share one line, and
    // the expected texts must say COM2.
    link->ComPort(2);
    link->OutputChannel(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(simulator.command(QStringLiteral("fault output ") + c.fault),
                  QStringLiteral("ok"));
        // The generous timeout stays in force, because in both modes the module does send a reply.
        link->WriteOutputBit(true);
        EXPECT_EQ(link->StatusCode(), c.status);
        EXPECT_EQ(link->StatusText(), c.text);
        // Neither fault carries the command out, so output 9 stays off and the word is still 0000.
        EXPECT_EQ(simulator.command(QStringLiteral("outputs?")), QStringLiteral("outputs 0000"));
    }
}

TEST_P(LinkAgainstSimulator, WorksAgainAtTheNextOperationAfterTheSimulatorRestarts) {
    startSimulator({});
    selectInputModule(false);
    ASSERT_EQ(simulator.command(QStringLiteral("inputs 00F0")), QStringLiteral("ok"));
    ASSERT_EQ(link->ReadInputWord(), 0x00F0);

    simulator.stop();
    link->setTimeout(kShortTimeout);
    // With the simulator gone the link still gives the last good word, 00F0, and tells of the
    // failure only through its status.
    EXPECT_EQ(link->ReadInputWord(), 0x00F0);
    EXPECT_NE(link->StatusCode(), DconModuleLink::Ok);
    // Only the beginning of the text is compared, as the reason after it may differ between a lost
    // pseudo-terminal and a closed TCP port.
    EXPECT_TRUE(link->StatusText().startsWith(QStringLiteral("COM1 (") + simulator.line() + "): "))
        << link->StatusText().toStdString();

    // The restart brings back the same symlink or port, and the link object with its selected
    // module is kept, so only the timeout has to be set again.
    startSimulator({});
    ASSERT_EQ(simulator.command(QStringLiteral("inputs 0F00")), QStringLiteral("ok"));
    link->setTimeout(kGenerousTimeout);
    EXPECT_EQ(link->ReadInputWord(), 0x0F00);
    expectSuccess();
}

TEST_P(LinkAgainstSimulator, SimulatorRestartedBetweenTwoOperationsIsNotAFailure) {
    startSimulator({});
    selectInputModule(false);
    ASSERT_EQ(link->ReadInputWord(), 0);
    expectSuccess();

    // The link does nothing between the stop and the new start, so it may still hold its
    // connection to the old process. The next read has to get past that by itself and report Ok.
    simulator.stop();
    startSimulator({});
    ASSERT_EQ(simulator.command(QStringLiteral("inputs 0003")), QStringLiteral("ok"));
    EXPECT_EQ(link->ReadInputWord(), 3);
    expectSuccess();
}

INSTANTIATE_TEST_SUITE_P(Lines, LinkAgainstSimulator,
                         ::testing::Values(LineKind::PseudoTerminal, LineKind::Tcp),
                         [](const auto& info) {
                             // These names become the last part of the test names. GoogleTest
                             // allows only letters, digits and underscores in them.
                             return info.param == LineKind::PseudoTerminal ? "PseudoTerminal"
                                                                           : "Tcp";
                         });

// Bytes that reach an open line between two operations (line noise, a late reply) are not taken
// for the next reply.
TEST(LinkOnAPseudoTerminal, DiscardsInputThatArrivedBeforeTheRequest) {
    QTemporaryDir directory;
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start({QStringLiteral("--link"), directory.filePath("bus")}));
    DconModuleLink link{kGenerousTimeout, {{1, simulator.line()}}};
    link.ComPort(1);
    link.BaudRate(9600);
    link.ModuleAddress(kInputAddress);
    link.ChecksumEnabled(false);
    // This first read makes sure that the line is open, so the noise arrives at an open line and
    // waits there.
    ASSERT_EQ(link.ReadInputWord(), 0);

    // The noise has the form of a data reply without a checksum. Taken for the answer, it would
    // give 65535 instead of the 5 set next.
    ASSERT_EQ(simulator.command(QStringLiteral("noise >FFFF")), QStringLiteral("ok"));
    ASSERT_EQ(simulator.command(QStringLiteral("inputs 0005")), QStringLiteral("ok"));
    EXPECT_EQ(link.ReadInputWord(), 5);
    EXPECT_EQ(link.StatusCode(), DconModuleLink::Ok);
}

}  // namespace

namespace {

// The input module of a simulator on a pseudo-terminal, the link told to reach it on COM1.
class LinkOnAPseudoTerminalLine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(simulator.start({QStringLiteral("--link"), directory.filePath("bus")}));
        link.ComPort(1);
        link.BaudRate(9600);
        link.ModuleAddress(kInputAddress);
        link.ChecksumEnabled(false);
    }

    QTemporaryDir directory;
    SimulatorProcess simulator;
    // Uses directory in its initialiser, so it must be declared after it. The symlink does not
    // exist yet at this point; the simulator makes it in SetUp(), before the first operation.
    DconModuleLink link{kGenerousTimeout, {{1, directory.filePath("bus")}}};
};

// Another program that holds the line (as current tools do, with a flock on the device) keeps the
// station off it while it runs, and only then; the refusal names it.
TEST_F(LinkOnAPseudoTerminalLine, ALineHeldByAnotherProgramIsRefusedUntilItIsFree) {
    // One process of its own, which leaves nothing behind when it is killed.
    auto holder = std::make_unique<TestProcess>(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("import fcntl, sys, time\n"
                                   "line = open(sys.argv[1], 'rb', buffering=0)\n"
                                   "fcntl.flock(line, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                   "print('holding', flush=True)\n"
                                   "time.sleep(60)\n"),
                    simulator.line()});
    // The script prints this only after it has the lock. With LOCK_NB a lock that cannot be had
    // ends the script with an error, so the test stops here instead of going on without a holder.
    ASSERT_EQ(holder->takeLine(), QStringLiteral("holding"));
    ASSERT_TRUE(holder->isRunning());

    link.ReadInputWord();
    EXPECT_EQ(link.StatusCode(), DconModuleLink::LineUnavailable);
    // The text must give the holder's name and its process number, which the test knows from the
    // process it started.
    EXPECT_EQ(link.StatusText(),
              QStringLiteral("COM1 (%1): in use by another program (python3, PID %2)")
                  .arg(simulator.line())
                  .arg(holder->processId()));

    // Ending the process closes its descriptor, and the kernel drops the flock with it. The next
    // read then has to open the line with no further help.
    holder.reset();
    ASSERT_EQ(simulator.command(QStringLiteral("inputs 0005")), QStringLiteral("ok"));
    EXPECT_EQ(link.ReadInputWord(), 5);
    EXPECT_EQ(link.StatusCode(), DconModuleLink::Ok);
}

// Two COM ports on one device under two names (the symlink and the device itself) cannot both
// hold it; the second is told so, not that another program has it.
TEST_F(LinkOnAPseudoTerminalLine, OneDeviceUnderTwoNamesIsRefusedToTheSecond) {
    // The simulator's line is the symlink; its target is the device itself, which gives a second
    // path to the same terminal.
    const QString device = QFileInfo(simulator.line()).symLinkTarget();
    ASSERT_FALSE(device.isEmpty());
    DconModuleLink twoNames{kShortTimeout, {{1, simulator.line()}, {2, device}}};
    twoNames.BaudRate(9600);
    twoNames.ModuleAddress(kInputAddress);
    twoNames.ChecksumEnabled(false);
    twoNames.ComPort(1);
    twoNames.ReadInputWord();
    // The first port must have succeeded and hold the device, or the refusal of the second would
    // show nothing.
    ASSERT_EQ(twoNames.StatusCode(), DconModuleLink::Ok) << twoNames.StatusText().toStdString();

    twoNames.ComPort(2);
    twoNames.ReadInputWord();
    EXPECT_EQ(twoNames.StatusCode(), DconModuleLink::LineUnavailable);
    // The message must name the second port and the path it was given, and blame this station
    // rather than another program.
    EXPECT_EQ(twoNames.StatusText(),
              QStringLiteral("COM2 (%1): cannot open: already open in this station under another "
                             "name")
                  .arg(device));
}

// Any user may leave a lock file in /run/lock; one naming the line, owned by somebody else and
// by a process long gone, does not keep the station off its line.
TEST_F(LinkOnAPseudoTerminalLine, AForeignStaleLockFileInRunLockIsNoLock) {
    const ForeignLockFile lockFile(simulator.line());
    // Not every system lets the test write there, and without the file there is nothing to test.
    if (!lockFile.made()) {
        GTEST_SKIP() << "cannot write " << lockFile.path().toStdString();
    }

    ASSERT_EQ(simulator.command(QStringLiteral("inputs 0003")), QStringLiteral("ok"));
    // The read succeeds although the lock file names this line, so the file alone must not count
    // as a lock.
    EXPECT_EQ(link.ReadInputWord(), 3);
    EXPECT_EQ(link.StatusText(), QString());
    EXPECT_TRUE(QFile::exists(lockFile.path())) << "somebody else's file is left alone";
}

}  // namespace
