#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

// Runs the application's event loop with `inside` as its first event, until something ends the
// loop; a loop nobody ends returns 99 after a generous wait.
inline int runEventLoop(const std::function<void()>& inside) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    QTimer::singleShot(0, &guard, inside);
    return QApplication::exec();
}
