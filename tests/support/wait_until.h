#pragma once

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Polls `condition` until it holds or `timeoutMs` has passed; returns whether it held. For waiting
// on another process: it ends as soon as the condition holds, so the default is generous, for a
// loaded two-core machine.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}
