#pragma once

#include <QString>
#include <QStringList>

// One ordered log that several recording fakes write into, so a test can check how their calls
// interleave.
struct CallTrace {
    QStringList calls;

    void add(const QString& call) { calls << call; }
    void clear() { calls.clear(); }
};
