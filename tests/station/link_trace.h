#pragma once

#include "test_module.h"

#include <QString>
#include <QStringList>

// The settings of one module as a test station holds them, and what the recording link shows
// when the station points at that module or switches an output.

inline QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The first four writes of a module selection, the same in every order.
inline QStringList selectModuleTrace(const TestModule& module, int type) {
    return {QStringLiteral("ComPort %1").arg(module.port),
            QStringLiteral("ModuleType %1").arg(type),
            QStringLiteral("BaudRate %1").arg(module.baud),
            QStringLiteral("ModuleAddress %1").arg(module.address)};
}

// Fire(channel, on): the output module selected, the bit written and its status looked at, the
// input module selected again in output switching's order.
inline QStringList fireTrace(const TestModule& input, const TestModule& output, int channel,
                             bool on) {
    return selectModuleTrace(output, 28739)
           << QStringLiteral("ConfigFlag true")
           << QStringLiteral("ChecksumEnabled ") + flagText(output.checksum)
           << QStringLiteral("OutputChannel %1").arg(channel)
           << QStringLiteral("WriteOutputBit(%1)").arg(flagText(on))
           << QStringLiteral("StatusCode -> 0") << selectModuleTrace(input, 28753)
           << QStringLiteral("ChecksumEnabled ") + flagText(input.checksum)
           << QStringLiteral("ConfigFlag true");
}
