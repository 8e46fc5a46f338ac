/*
 * Raises termination signals in the test's own process and checks that TerminationSignals passes
 * the number to its callback from the event loop, not from the signal handler, and puts back the
 * earlier handling when it is destroyed.
 */
#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <vector>

namespace {

TEST(TerminationSignalsTest, EachSignalIsHandedToTheEventLoopAndTheOldHandlingComesBack) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::signal(signal, SIG_IGN);
        {
            std::vector<int> received;
            const TerminationSignals handled([&](int number) { received.push_back(number); });
            ASSERT_EQ(std::raise(signal), 0);
            EXPECT_TRUE(received.empty()) << "not inside the handler";
            const QDeadlineTimer patience(30000);
            while (received.empty() && !patience.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            EXPECT_EQ(received, std::vector<int>{signal});
        }
        // std::signal returns the handling it replaces, which must be the SIG_IGN set above.
        EXPECT_EQ(std::signal(signal, SIG_DFL), SIG_IGN);
    }
}

}  // namespace
