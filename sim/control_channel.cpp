/*
 * Turns lines of text into calls on the simulated modules and answers each line with one line.
 * Standard input and every local connection collect bytes in a buffer of their own, from which
 * executeLines() cuts whole lines and hands them to execute(). An unfinished line waits in its
 * buffer for the rest. Because execute() keeps no state between lines, commands from different
 * sources can be mixed freely.
 */
#include "control_channel.h"

#include "simulated_modules.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStringList>

#include <unistd.h>
#include <cstdio>
#include <memory>

// Pads to four digits: 0x2F becomes "2f", then "002f", then "002F".
QString hexWord(std::uint16_t word) {
    return QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

namespace {

QString error(const QString& text) {
    return QStringLiteral("error: ") + text;
}

}  // namespace

ControlChannel::ControlChannel(SimulatedModules& modules, QObject* parent)
    : QObject(parent), modules_(modules) {}

// Commands are matched, case-sensitively, by name and number of words together. A known name with
// the wrong number of words therefore mostly ends at the "unknown command" reply, as "input 3"
// does; fault has messages of its own.
QString ControlChannel::execute(const QString& line) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return error(QStringLiteral("empty command; try help"));
    }
    const QString command = words.takeFirst();
    bool ok = false;
    if (command == QLatin1String("input") && words.size() == 2) {
        const int channel = words[0].toInt(&ok);
        if (!ok || channel < 0 || channel > 15) {
            return error(QStringLiteral("input channel \"%1\" is not 0..15").arg(words[0]));
        }
        if (words[1] != QLatin1String("0") && words[1] != QLatin1String("1")) {
            return error(QStringLiteral("input state \"%1\" is not 0 or 1").arg(words[1]));
        }
        modules_.setInput(channel, words[1] == QLatin1String("1"));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("inputs") && words.size() == 1) {
        const uint word = words[0].toUInt(&ok, 16);
        // The range is checked before the cast, which would otherwise quietly cut 12345 down to
        // 2345.
        if (!ok || word > 0xFFFF) {
            return error(QStringLiteral("\"%1\" is not a 16-bit hex word").arg(words[0]));
        }
        modules_.setInputs(static_cast<std::uint16_t>(word));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("inputs?") && words.isEmpty()) {
        return QStringLiteral("inputs ") + hexWord(modules_.inputs());
    }
    if (command == QLatin1String("outputs?") && words.isEmpty()) {
        return QStringLiteral("outputs ") + hexWord(modules_.outputs());
    }
    // Has to come before the general fault branch, which would take "line" for the name of a mode.
    if (command == QLatin1String("fault") && words.size() == 2 &&
        words[0] == QLatin1String("line")) {
        if (words[1] != QLatin1String("unplug") && words[1] != QLatin1String("plug")) {
            return error(QStringLiteral("fault line needs unplug or plug"));
        }
        modules_.setLinePlugged(words[1] == QLatin1String("plug"));
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("fault") && !words.isEmpty()) {
        // Without a module name the fault applies to both modules.
        QList<SimulatedModules::Module> modules{SimulatedModules::Module::Input,
                                                SimulatedModules::Module::Output};
        // Taking the module name out leaves the mode as the first word in either form of the
        // command.
        if (words[0] == QLatin1String("input") || words[0] == QLatin1String("output")) {
            modules = {words.takeFirst() == QLatin1String("input")
                           ? SimulatedModules::Module::Input
                           : SimulatedModules::Module::Output};
        }
        // "fault input" leaves no words at this point, and takeFirst() must not be called on an
        // empty list.
        const std::optional<Fault> fault =
            words.isEmpty() ? std::nullopt : faultFromName(words.takeFirst());
        if (!fault) {
            return error(QStringLiteral(
                "fault needs a mode: none silent delay MS checksum garbage refuse ignore flood"));
        }
        int delay = 0;
        if (*fault == Fault::Delay) {
            // Unless exactly one word follows, no conversion runs, so ok is still false and the
            // delay is refused.
            delay = words.size() == 1 ? words.takeFirst().toInt(&ok) : 0;
            if (!ok || delay <= 0) {
                return error(QStringLiteral("fault delay needs a positive number of ms"));
            }
        }
        // Leftover words, as in "fault none 5", are refused before either module has been changed.
        if (!words.isEmpty()) {
            return error(QStringLiteral("unexpected \"%1\"").arg(words.join(QLatin1Char(' '))));
        }
        for (const SimulatedModules::Module module : modules) {
            modules_.setFault(module, *fault, std::chrono::milliseconds(delay));
        }
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("reset") && words.size() == 1 &&
        words[0] == QLatin1String("output")) {
        modules_.resetOutputs();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("noise") && words.size() == 1) {
        // TEXT is a single word, since a space would make two and match no command. The CR
        // completes it as a frame on the bus.
        modules_.sendNoise(words[0].toLatin1() + '\r');
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("help") && words.isEmpty()) {
        return QStringLiteral(
            "commands: input C 0|1; inputs HHHH; inputs?; outputs?; "
            "fault [input|output] none|silent|delay MS|checksum|garbage|refuse|ignore|flood; "
            "fault line unplug|plug; reset output; "
            "noise TEXT; quit");
    }
    if (command == QLatin1String("quit") && words.isEmpty()) {
        // A directly connected slot runs before "ok" is returned, so it must not count on the
        // reply having been written yet.
        emit quitRequested();
        return QStringLiteral("ok");
    }
    return error(QStringLiteral("unknown command \"%1\"; try help").arg(line.trimmed()));
}

// Given "inputs?\nout", runs "inputs?" and leaves "out" for the next call. Trimming also drops the
// CR of a CRLF ending. A blank line still gets an error reply, so a client can pair replies with
// lines by counting.
QByteArray ControlChannel::executeLines(QByteArray& buffer) {
    QByteArray replies;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        const QString line = QString::fromUtf8(buffer.left(end)).trimmed();
        buffer.remove(0, end + 1);
        replies += execute(line).toUtf8() + '\n';
    }
    return replies;
}

void ControlChannel::serveStandardInput() {
    standardInput_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(standardInput_, &QSocketNotifier::activated, this, &ControlChannel::readStandardInput);
}

void ControlChannel::readStandardInput() {
    char chunk[512];
    const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // A descriptor at end of input stays readable, so a notifier left enabled would fire without
    // pause.
    if (count <= 0) {
        // No more input (or none ever, as under nohup): the local socket may still serve.
        standardInput_->setEnabled(false);
        return;
    }
    standardInputBuffer_.append(chunk, count);
    const QByteArray replies = executeLines(standardInputBuffer_);
    std::fwrite(replies.constData(), 1, size_t(replies.size()), stdout);
    // Output to a pipe is block-buffered; without the flush a program driving the simulator would
    // wait for a reply still held here.
    std::fflush(stdout);
}

QString ControlChannel::listen(const QString& name) {
    server_ = new QLocalServer(this);
    // A socket file left behind by a run that crashed would make listen() fail because the address
    // is in use.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        return name + QStringLiteral(": ") + server_->errorString();
    }
    connect(server_, &QLocalServer::newConnection, this, &ControlChannel::accept);
    return {};
}

// Empty until listen() has created the server.
QString ControlChannel::socketName() const {
    return server_ ? server_->fullServerName() : QString();
}

void ControlChannel::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Shared with the lambda, so it lasts as long as the connection and keeps one client's
        // partial line apart from another's.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            socket->write(executeLines(*buffer));
        });
        // Deleting the socket also drops its readyRead connection, and with it the last reference
        // to the buffer.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}
