// `quorvanta --check` on a station with a Modbus sheet: its settings, and whether its address can
// be listened on.

#include "modbus_client.h"
#include "modbus_station.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Runs the program's check while the port is free, as text and as JSON, and once more while this
// test holds the port.
TEST(ModbusCheckTest, ShowsTheSettingsAndWhetherTheAddressCanBeListenedOn) {
    QTemporaryDir drive;
    ASSERT_TRUE(copyDemoStation(drive.path()));
    // Nothing listens on the port once it has been picked, which is what the first two checks
    // need.
    const int port = freeTcpPort();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
    ASSERT_TRUE(installModbusWorkbook(
        drive.path(),
        {{"Listen", listen}, {"Writes", "1"}, {"Allowed clients", "10.0.0.0/8, ::1"}}));
    const QString workbook = drive.filePath(QStringLiteral("Quorvanta/I-O.xls"));
    // The program finds the copied station through this variable; the rest of the environment is
    // passed on unchanged.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive.path());
    const auto check = [&](const QStringList& more = {}) {
        return runProgram(builtProgram("src/quorvanta"),
                          QStringList{QStringLiteral("--check"), workbook} + more, environment);
    };

    const ProgramRun free = check();
    // Compared with the lines the report wraps joined again.
    EXPECT_TRUE(free.out.simplified().contains(
        QStringLiteral("Modbus TCP server on %1 (can be listened on now), unit id 1, writes on, "
                       "clients 10.0.0.0/8, ::1 ")
            .arg(listen)))
        << free.out.toStdString();
    // "Modbus (" is how the warning below begins, so its absence means that a free address gives
    // no such warning.
    EXPECT_FALSE(free.out.contains(QStringLiteral("Modbus (")));

    // The JSON holds typed values: "1" on the sheet is true here, and the comma-separated clients
    // are an array. The unit id is not on the sheet, so 1 is its default.
    const QJsonObject modbus =
        QJsonDocument::fromJson(check({QStringLiteral("--json")}).out.toUtf8())
            .object()[QStringLiteral("configuration")]
            .toObject()[QStringLiteral("Modbus")]
            .toObject();
    EXPECT_EQ(modbus, (QJsonObject{{"Listen", listen},
                                   {"Unit id", 1},
                                   {"Writes", true},
                                   {"Allowed clients", QJsonArray{"10.0.0.0/8", "::1"}}}));

    // Holds the port until the end of the test, so the next check cannot listen on it.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(port)));
    const ProgramRun taken = check();
    // Compared with the first run and not with a fixed number: a taken port must add a warning and
    // leave the exit code alone.
    EXPECT_EQ(taken.exitCode, free.exitCode) << "the station runs on without its server";
    EXPECT_TRUE(taken.out.contains(QStringLiteral("(cannot be listened on now)")))
        << taken.out.toStdString();
    EXPECT_TRUE(taken.out.simplified().contains(
        QStringLiteral("warning Modbus (Modbus sheet, Listen): cannot listen on %1: Address "
                       "already in use (the station tries again every 10 s)")
            .arg(listen)))
        << taken.out.toStdString();
}

}  // namespace
