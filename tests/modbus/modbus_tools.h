/*
 * Puts one list of requests to either of two command-line Modbus clients and brings what they
 * print into one form, so that a test can hold both tools to the same expected answers. askModbus
 * is the entry point. For mbpoll it goes through the requests one process at a time, and the exit
 * code, error text and output of each run are turned into an answer here. For pymodbus one script
 * run takes the whole list and already prints its answers in the common form, one a line.
 */
#pragma once

#include "test_process.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ostream>

// Two independent Modbus TCP clients, Debian's mbpoll and pymodbus (under Debian's own python3),
// asked the same questions in one notation and answering in one:
//   coils:ADDR:COUNT  inputs:ADDR:COUNT  registers:ADDR:COUNT  holding:ADDR:COUNT
//   write:ADDR:0|1    writes:ADDR:BITS
// Answers: the values, blank-separated, in decimal; "ok" for a write; "exception N";
// "disconnected".
enum class ModbusTool { Mbpoll, Pymodbus };

inline const char* toolName(ModbusTool tool) {
    return tool == ModbusTool::Mbpoll ? "mbpoll" : "pymodbus";
}

// GoogleTest finds this by argument-dependent lookup, so a test parameter shows up by name in its
// messages.
inline void PrintTo(ModbusTool tool, std::ostream* out) {
    *out << toolName(tool);
}

namespace modbus_tools {

// The checks run from the most specific to the least: a named exception wins over the exit code,
// and output is parsed only after a successful read.
inline QString mbpollAnswer(const ProgramRun& run, bool write) {
    // The order matters, since the position plus one is the Modbus exception code: "Illegal data
    // address" at index 1 gives "exception 2".
    static const QStringList exceptions = {
        QStringLiteral("Illegal function"), QStringLiteral("Illegal data address"),
        QStringLiteral("Illegal data value"), QStringLiteral("Slave device or server failure")};
    for (int i = 0; i < exceptions.size(); ++i) {
        if (run.err.contains(exceptions[i])) {
            return QStringLiteral("exception %1").arg(i + 1);
        }
    }
    if (run.exitCode != 0) {
        return QStringLiteral("disconnected");
    }
    if (write) {
        return QStringLiteral("ok");
    }
    // Takes the value from lines such as "[5]: 0x00FF"; the multiline option lets the anchors
    // match at each line, so other text that mbpoll prints is passed over.
    static const QRegularExpression value(QStringLiteral(R"(^\[\d+\]:\s+(\S+)\s*$)"),
                                          QRegularExpression::MultilineOption);
    QStringList values;
    for (auto match = value.globalMatch(run.out); match.hasNext();) {
        bool hex = false;
        const QString text = match.next().captured(1);
        // Registers arrive in hexadecimal and coils as plain digits, and both leave in decimal:
        // "0x0010" becomes "16".
        values << QString::number(text.startsWith(QLatin1String("0x")) ? text.toUInt(&hex, 16)
                                                                       : text.toUInt());
    }
    return values.join(QLatin1Char(' '));
}

// A request must have its three parts, as they are indexed without a check.
inline QString mbpoll(int port, int unit, const QString& request) {
    const QStringList parts = request.split(QLatin1Char(':'));
    const QString& kind = parts[0];
    const bool write = kind.startsWith(QLatin1String("write"));
    // Coils and both kinds of write fall through to type 0; ":hex" gives registers the 0x form
    // that mbpollAnswer converts back.
    const QString type = kind == QLatin1String("inputs")      ? QStringLiteral("1")
                         : kind == QLatin1String("registers") ? QStringLiteral("3:hex")
                         : kind == QLatin1String("holding")   ? QStringLiteral("4:hex")
                                                              : QStringLiteral("0");
    // "-0" makes addresses count from zero, so ADDR goes through unchanged, and "-1" polls once,
    // without which a read would go on repeating.
    QStringList arguments = {QStringLiteral("-m"), QStringLiteral("tcp"),
                             QStringLiteral("-a"), QString::number(unit),
                             QStringLiteral("-0"), QStringLiteral("-1"),
                             QStringLiteral("-o"), QStringLiteral("3"),
                             QStringLiteral("-p"), QString::number(port),
                             QStringLiteral("-t"), type,
                             QStringLiteral("-r"), parts[1]};
    if (!write) {
        arguments << QStringLiteral("-c") << parts[2];
    }
    arguments << QStringLiteral("127.0.0.1");
    if (write) {
        // Values to write follow the host, one argument each: "writes:4:101" ends in 1 0 1, and
        // their number takes the place of "-c".
        for (const QChar bit : parts[2]) {
            arguments << QString(bit);
        }
    }
    return mbpollAnswer(runProgram(QStringLiteral("mbpoll"), arguments), write);
}

}  // namespace modbus_tools

// The answers of `tool` to `requests` at 127.0.0.1:`port`, one each; pymodbus asks them all in
// one connection (from `source` when given), mbpoll one connection each.
inline QStringList askModbus(ModbusTool tool, int port, const QStringList& requests, int unit = 1,
                             const QString& source = {}) {
    if (tool == ModbusTool::Mbpoll) {
        QStringList answers;
        for (const QString& request : requests) {
            answers << modbus_tools::mbpoll(port, unit, request);
        }
        return answers;
    }
    QStringList arguments = {
        QStringLiteral(QUORVANTA_SOURCE_DIR "/tests/modbus/pymodbus_client.py"),
        QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("--unit"),
        QString::number(unit)};
    if (!source.isEmpty()) {
        arguments << QStringLiteral("--source") << source;
    }
    const ProgramRun run = runProgram(QStringLiteral("/usr/bin/python3"), arguments + requests);
    QStringList answers = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A script that ends early leaves answers out at the end: with three requests and one line
    // printed, two "disconnected" are added, so answers still pair with requests by index.
    while (answers.size() < requests.size()) {
        answers << QStringLiteral("disconnected");
    }
    return answers;
}
