/*
 * Starts the simulated bus, either for a caller's own modules or together with modules on a thread
 * of their own. The host's objects are children of one owner that lives in the worker thread, so
 * they are made and destroyed there by calls that block the caller. The thread must therefore run
 * before the first such call and until after the last.
 */
#include "simulator_host.h"

#include "bus_servers.h"

#include <QMetaObject>
#include <QThread>

QString startBus(SimulatedModules& modules, const SimulatorOptions& options, QObject& owner,
                 QString& error) {
    if (options.line == SimulatorOptions::Line::Tcp) {
        // The bus belongs to `owner` even when it cannot be opened, so the failure path has
        // nothing to delete.
        auto* bus = new TcpBus(modules, options.wireTime, &owner);
        error = bus->listen(options.tcpPort);
        return error.isEmpty() ? bus->address() : QString();
    }
    auto* bus = new PtyBus(modules, options.wireTime, &owner);
    error = bus->open(options.linkPath);
    return error.isEmpty() ? bus->devicePath() : QString();
}

SimulatorHost::SimulatorHost(const SimulatorOptions& options)
    : thread_(std::make_unique<QThread>()), owner_(new QObject) {
    thread_->setObjectName(QStringLiteral("quorvanta-sim"));
    // Only an object without a parent can move to another thread, so the owner has none and is
    // deleted by hand.
    owner_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        owner_,
        [this, &options] {
            // Runs in the worker thread while the constructor waits. That keeps the reference to
            // `options` valid and has the address, the error and the modules in place before
            // anyone can ask for them.
            modules_ = new SimulatedModules(options.modules, owner_);
            attachPlant(options.plant, *modules_, *owner_);
            lineAddress_ = startBus(*modules_, options, *owner_, error_);
        },
        Qt::BlockingQueuedConnection);
}

SimulatorHost::~SimulatorHost() {
    // Deletes the modules in the thread they live in, while its event loop still runs; after
    // `quit` this call would wait for ever. The pointer from `modules()` is dead from here on.
    QMetaObject::invokeMethod(
        owner_, [this] { delete owner_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    // A QThread must not be destroyed while it runs.
    thread_->wait();
}
