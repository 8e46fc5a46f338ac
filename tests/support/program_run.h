#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the station program that opens no window (--check-workbook, --cells), waited for.
struct ProcessRun {
    int exitCode = -1;  // -1 when the program crashed
    QString out;
    QString err;
};

inline ProcessRun runQuorvanta(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QUORVANTA_BINARY_DIR "/src/quorvanta"), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}
