/*
 * Checks how the test control socket treats lines around its length limit. Client and server share
 * one thread, so every wait goes through processEventsUntil, which lets both sides work. Each case
 * opens its own connection to the same control, sends its bytes, and then finds the connection
 * either closed or still answering a ping.
 */
#include "station_fixture.h"

#include "ui/test_control.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <functional>

namespace {

// Gives up after 10 s. The condition is asked once more on return, so one that gathers data, as in
// answerTo, must still hold the second time.
bool processEventsUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

TEST(TestControlTest, ALineLongerThanItsBoundIsRefusedAndTheConnectionClosed) {
    TestStation station;
    const QTemporaryDir socketFolder;
    const QString socketName = socketFolder.filePath(QStringLiteral("control"));
    const CountingSoundPlayer sound(station.sound);
    TestControl control(*station.form, sound, socketName);
    const QByteArray longest(TestControl::kMaxLineBytes, 'x');
    const struct {
        const char* what;
        QByteArray sent;
        QByteArray answer;  // how it begins; a flooding client may not read it
        bool closed;
    } cases[] = {
        {"a command", "ping\n", "pong\n", false},
        {"the longest line", longest + "\n", "error: unknown command \"xxx", false},
        {"one byte longer", longest + "x\n", "error: line longer than 4096 bytes\n", true},
        {"a flood without a line end", QByteArray(1 << 20, 'x'), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLocalSocket client;
        client.connectToServer(socketName);
        ASSERT_TRUE(
            processEventsUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
        const auto answerTo = [&](const QByteArray& sent) {
            client.write(sent);
            QByteArray answer;
            EXPECT_TRUE(processEventsUntil([&] {
                answer += client.readAll();
                return answer.endsWith('\n');
            }));
            return answer;
        };
        // The flood, 1 << 20 bytes with no newline, is checked only by its connection closing.
        if (c.answer.isEmpty()) {
            client.write(c.sent);
        } else {
            const QByteArray answer = answerTo(c.sent);
            EXPECT_TRUE(answer.startsWith(c.answer)) << answer.left(80).toStdString();
        }
        if (c.closed) {
            EXPECT_TRUE(processEventsUntil(
                [&] { return client.state() == QLocalSocket::UnconnectedState; }));
        } else {
            EXPECT_EQ(answerTo("ping\n"), "pong\n");
        }
    }
}

}  // namespace
