/*
 * Checks a station's workbook and surroundings without starting the station, and reports what it
 * finds as text or JSON. `checkStation` reads the configuration, then has a `Checker` probe the
 * files, folder, lines and addresses involved; the probes append `CheckFinding` entries to one
 * `StationCheck`. A workbook that cannot be read leaves the configuration empty and one finding,
 * so `checkAsJson` and `checkAsText` both allow for a check without a configuration. `runCheck`
 * picks the form, prints it and takes the exit code from `hasError`.
 */
#include "check/station_check.h"

#include "config/alarms_sheet.h"
#include "config/command_output.h"
#include "config/file_workbook_cursor.h"
#include "fieldio/dcon_module_link.h"
#include "fieldio/device_access.h"
#include "modbus/modbus_server.h"
#include "plantlink/plant_link.h"
#include "plantlink/web_page_look.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "sound/media_backend.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

using Severity = CheckFinding::Severity;

// Characters in a line of the text report, its indent included.
constexpr int kMaxLine = 100;
const QString kNotFound = QStringLiteral("  The file is not found!");
const QString kStationFolder = QStringLiteral("c:\\Quorvanta\\");
// Marks the finding of a failed listen; `modbusSummary` looks for this same text to tell whether
// the address could be bound.
const QString kModbusFinding = QStringLiteral("Modbus");

// The cell at the head of an error's place (`column "Baudrate", data row 0: ...`, `sheet "MQTT",
// data row 2, setting "Broker": ...`), or empty when the error is not at a cell.
QString cellPlace(const QString& where) {
    // Anchored at the start, so a place is taken only from the head of the text. `column
    // "Baudrate", data row 0: x` gives `column "Baudrate", data row 0`, without the colon; a sheet
    // without a data row gives an empty string.
    static const QRegularExpression cell(QStringLiteral(
        R"(^(column "[^"]*", data row \d+|sheet "[^"]*", data row \d+(, setting "[^"]*")?)(:|$))"));
    const QRegularExpressionMatch match = cell.match(where);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What keeps a gateway from taking the line's connection, or empty when it takes it within 1 s.
QString gatewayProblem(const QUrl& url) {
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    // Blocks for up to a second; the connection is dropped again when `socket` goes out of scope,
    // as nothing is sent.
    if (socket.waitForConnected(1000)) {
        return {};
    }
    switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("connection refused (nothing listens on port %1)")
                .arg(url.port());
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("host not found: %1").arg(url.host());
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("no answer within 1 s");
        default:
            return QStringLiteral("cannot connect: ") + socket.errorString();
    }
}

// Holds a reference to the check it fills, which must therefore outlive it. Findings stand in the
// order the probes are called, and the text report relies on that for its order of groups.
class Checker {
  public:
    explicit Checker(StationCheck& check) : check_(check) {}

    void add(Severity severity, const QString& what, const QString& where, const QString& path,
             const QString& message, const QString& cell = {}) {
        // The members of `CheckFinding` stand in another order than the parameters: `cell` comes
        // before `message`, and as both are texts a swap would compile.
        check_.findings.append({severity, what, where, path, cell, message});
    }
    void add(Severity severity, const QString& what, const QString& where,
             const StationError& error) {
        // Takes the error's place as the finding's path, so it suits errors made with a path, as
        // in `iconFrames`.
        add(severity, what, where, error.where(), error.message());
    }

    // A channel picture: the station names a missing one on the status line and ends on one
    // that holds no picture.
    void picture(const QString& where, const QString& path) {
        // Existence is asked first, since a missing file is a warning while one that does not
        // decode is an error that makes the whole check fail.
        if (!paths::fileExists(path)) {
            add(Severity::Warning, QStringLiteral("picture"), where, path, path + kNotFound);
        } else if (QImageReader(paths::localPath(path)).read().isNull()) {
            add(Severity::Error, QStringLiteral("picture"), where, path,
                StationError(ErrorKind::InvalidPicture, path).message());
        }
    }

    // A channel sound: missing or unplayable, the station beeps and plays on.
    void sound(const QString& where, const QString& path) {
        // Returns after a missing file, so that it does not also get the finding about playing.
        if (!paths::fileExists(path)) {
            add(Severity::Warning, QStringLiteral("sound"), where, path, path + kNotFound);
            return;
        }
        QFile file(paths::localPath(path));
        // A file that cannot be opened gives an empty head, which is no wave file.
        const QByteArray head =
            file.open(QIODevice::ReadOnly) ? file.read(media_backend::kHeadBytes) : QByteArray();
        // Bytes 0 to 3 and 8 to 11 tell a wave file; the four between are the length field and
        // differ from file to file.
        const bool wave = head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
        // A wave file passes whatever the media backend can do; other formats need both a player
        // and a head it accepts.
        if (!wave && !(media_backend::canMakePlayer() && media_backend::takes(head))) {
            add(Severity::Warning, QStringLiteral("sound"), where, path,
                path + QStringLiteral("  cannot be played: the station beeps instead"));
        }
    }

    // The eleven frames of the icon animation: on a missing or broken one the window keeps the
    // icon it has and the station goes on.
    void iconFrames() {
        for (int frame = 0; frame <= 10; ++frame) {
            // Frame 0 has no number in its name: QV.ico, then QV1.ico up to QV10.ico.
            const QString path =
                kStationFolder + QStringLiteral("Pic\\QV%1.ico")
                                     .arg(frame == 0 ? QString() : QString::number(frame));
            const QString where = QStringLiteral("icon frame %1").arg(frame);
            if (!paths::fileExists(path)) {
                add(Severity::Warning, QStringLiteral("icon"), where,
                    StationError(ErrorKind::FileNotFound, path));
            } else if (QImageReader(paths::localPath(path), "ico").read().isNull()) {
                add(Severity::Warning, QStringLiteral("icon"), where,
                    StationError(ErrorKind::InvalidPicture, path));
            }
        }
    }

    // Where the report is created or appended to.
    // The plant link's password and CA files: the station runs on without them, its events
    // waiting in the queue.
    void plantLinkFile(const PlantLinkSettings& settings, const QString& setting,
                       const QString& file, const QString& path) {
        // An empty path is a setting left out and gives no finding. `setting` goes into the
        // finding's place, `file` into the wording of the message.
        if (!path.isEmpty() && !paths::fileExists(path)) {
            add(Severity::Warning, QStringLiteral("plant link"),
                QStringLiteral("MQTT sheet, ") + setting, path,
                unreadableFileText(settings, file, path));
        }
    }

    // What the web page would show of the station less than the workbook has it.
    void webPage(const WebPageLook& look) {
        for (const WebPageShortfall& shortfall : look.shortfalls) {
            add(Severity::Warning, QStringLiteral("web page"), shortfall.where, shortfall.path,
                shortfall.message);
        }
    }

    // The Modbus server's address, bound and let go: the station runs on without it, trying again.
    void modbusListen(const ModbusSettings& settings) {
        // An empty answer means the address could be bound. The finding has no path, since a
        // listen address is not a file.
        const QString problem = ModbusServer::listenProblem(settings);
        if (!problem.isEmpty()) {
            add(Severity::Warning, kModbusFinding, QStringLiteral("Modbus sheet, Listen"), {},
                QStringLiteral("cannot listen on %1: %2 (the station tries again every %3 s)")
                    .arg(settings.listen, problem)
                    .arg(ModbusServer::kListenRetry.count()));
        }
    }

    // The station runs on without it, its report entries waiting in memory.
    void reportFolder() {
        const QString local = paths::localPath(kStationFolder);
        const QFileInfo folder(local);
        const QString where = QStringLiteral("report folder");
        std::optional<ErrorKind> trouble;
        // A missing folder is told before its rights are tested, as `access` would fail on it too
        // and blame the permissions. Making a file in a folder takes both write and search rights,
        // hence `W_OK | X_OK`.
        if (!folder.isDir()) {
            trouble = ErrorKind::PathNotFound;
        } else if (::access(QFile::encodeName(local).constData(), W_OK | X_OK) != 0) {
            trouble = ErrorKind::PermissionDenied;
        }
        if (trouble) {
            add(Severity::Warning, where, where, kStationFolder,
                StationError(*trouble, kStationFolder).message() +
                    QStringLiteral("; the report's entries wait until it can be written"));
        }
    }

    // A module's line: the station survives a missing one, reporting the module's failure.
    void port(const QString& where, int port, const QString& line) {
        const QString name = QStringLiteral("COM%1 (%2): ").arg(port).arg(line);
        // A line is either a gateway, tried by connecting to it, or a local device, tested by
        // existence and rights without being opened.
        if (line.startsWith(QLatin1String("tcp://"))) {
            // A gateway's address is no path: the finding's path stays null.
            const QString problem = gatewayProblem(QUrl(line));
            if (!problem.isEmpty()) {
                add(Severity::Warning, QStringLiteral("port"), where, {}, name + problem);
            }
            return;
        }
        const QByteArray device = QFile::encodeName(line);
        // Told apart from a lack of rights, because `access` fails for both.
        if (!QFileInfo::exists(line)) {
            add(Severity::Warning, QStringLiteral("port"), where, line,
                name + QStringLiteral("no such device"));
        } else if (::access(device.constData(), R_OK | W_OK) != 0) {
            add(Severity::Warning, QStringLiteral("port"), where, line,
                name + devicePermissionProblem(line));
        }
    }

  private:
    StationCheck& check_;
};

// JSON text of an object whose members keep the order given (QJsonObject sorts them).
QByteArray orderedObject(const QList<std::pair<QString, QJsonValue>>& members, int depth) {
    // At depth 2 the members are indented by 12 blanks and the closing brace by 8; the opening
    // brace stays where the caller puts it.
    const QByteArray indent(4 * (depth + 1), ' ');
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        const auto& [key, value] = members[i];
        QByteArray text;
        // Nested values go on one line. Qt would sort the members of a nested object, so callers
        // that need its order build it as text and join it in themselves.
        if (value.isObject() || value.isArray()) {
            text = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        } else {
            // A `QJsonDocument` has an array or an object at its top, so a lone value is put in an
            // array and the brackets are cut off again: ["a"] becomes "a".
            text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            text = text.mid(1, text.size() - 2);
        }
        // The key takes the same way, which also escapes quotes and backslashes in it.
        QByteArray name = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
        out += (i == 0 ? "\n" : ",\n") + indent + name.mid(1, name.size() - 2) + ": " + text;
    }
    return out + "\n" + QByteArray(4 * depth, ' ') + "}";
}

// The cells start-up reads for channel `i`, under their column names, in reading order.
QList<std::pair<QString, QJsonValue>> channelMembers(const StationState& state, int i) {
    QList<std::pair<QString, QJsonValue>> members{
        {QStringLiteral("Channel"), i},
        {configColumnHeader(ConfigColumn::WinText), state.WinText[i]}};
    // Text and picture cells are left out of the list unless their switch is 1, so readers of the
    // JSON must allow for the missing members.
    if (state.WinText[i] == 1) {
        members.append({configColumnHeader(ConfigColumn::TextWin0), state.TextWin0[i]});
        members.append({configColumnHeader(ConfigColumn::TextWin1), state.TextWin1[i]});
    }
    members.append({configColumnHeader(ConfigColumn::WinPic), state.WinPic[i]});
    if (state.WinPic[i] == 1) {
        members.append({configColumnHeader(ConfigColumn::PicWin0), state.PicWin0[i]});
        members.append({configColumnHeader(ConfigColumn::PicWin1), state.PicWin1[i]});
    }
    members.append({configColumnHeader(ConfigColumn::Sound0), state.Sound0[i]});
    members.append({configColumnHeader(ConfigColumn::Sound1), state.Sound1[i]});
    members.append({configColumnHeader(ConfigColumn::AutomaticControl), state.AutomaticControl[i]});
    members.append({configColumnHeader(ConfigColumn::Caption), state.ChannelCaption[i]});
    return members;
}

// Where the station keeps the plant link's queue, beside the report.
QString queuePathOf(const StationConfiguration& configuration) {
    // Process Line3 has c:\Quorvanta\Line3.mqtt-queue. Both reports take the client id with this
    // path, so they show the same one.
    return paths::localPath(kStationFolder + configuration.processName +
                            QStringLiteral(".mqtt-queue"));
}

// The plant link's settings, never a password (the workbook holds none; the file is not read).
QByteArray plantLinkObject(const StationConfiguration& configuration) {
    const PlantLinkSettings& settings = configuration.plantLink;
    if (!settings.enabled()) {
        return "null";
    }
    return orderedObject(
        {{QStringLiteral("Broker"), settings.broker},
         {QStringLiteral("Topic prefix"), settings.topicPrefix},
         {QStringLiteral("Client id"), stationClientId(settings, queuePathOf(configuration))},
         {QStringLiteral("Protocol"), kPlantLinkProtocol},
         {QStringLiteral("User"), settings.user},
         {QStringLiteral("Password file"), settings.passwordFile},
         {QStringLiteral("CA file"), settings.caFile},
         {QStringLiteral("Commands"), settings.commands}},
        2);
}

// The alarm channels, an empty array without the Alarms sheet.
QByteArray alarmsArray(const AlarmSettings& settings) {
    // Joined as text to keep the column order of `kAlarmColumns`; a column added there shows up
    // here without a change, and no channels give [].
    QByteArray array = "[";
    for (std::size_t i = 0; i < settings.channels.size(); ++i) {
        QList<std::pair<QString, QJsonValue>> members;
        for (const AlarmColumn column : kAlarmColumns) {
            members.append(
                {alarmColumnHeader(column), alarmColumnValue(settings.channels[i], column)});
        }
        array += (i == 0 ? "\n      " : ",\n      ") + orderedObject(members, 2);
    }
    return array + "]";
}

// The Modbus sheet's settings; null without a Listen address.
QByteArray modbusObject(const ModbusSettings& settings) {
    if (!settings.enabled()) {
        return "null";
    }
    QJsonArray clients;
    for (const ClientNetwork& network : settings.allowedClients) {
        clients.append(network.text);
    }
    return orderedObject({{QStringLiteral("Listen"), settings.listen},
                          {QStringLiteral("Unit id"), settings.unitId},
                          {QStringLiteral("Writes"), settings.writes},
                          {QStringLiteral("Allowed clients"), clients}},
                         2);
}

QString modbusSummary(const StationCheck& check) {
    // Needs a check that has a configuration; `checkAsText` calls it within that test.
    const ModbusSettings& modbus = check.configuration->modbus;
    if (!modbus.enabled()) {
        return QStringLiteral("no Modbus TCP server");
    }
    QStringList clients;
    for (const ClientNetwork& network : modbus.allowedClients) {
        clients << network.text;
    }
    // Reads the answer from the findings instead of binding again, so it holds after
    // `checkStation` has run `modbusListen`.
    const bool bindable =
        std::none_of(check.findings.begin(), check.findings.end(),
                     [](const CheckFinding& finding) { return finding.what == kModbusFinding; });
    return QStringLiteral("Modbus TCP server on %1 (%2), unit id %3, writes %4, clients %5")
        .arg(modbus.listen, bindable ? QStringLiteral("can be listened on now")
                                     : QStringLiteral("cannot be listened on now"))
        .arg(modbus.unitId)
        .arg(modbus.writes ? QStringLiteral("on") : QStringLiteral("off"),
             clients.join(QStringLiteral(", ")));
}

QByteArray moduleObject(Integer port, Integer baudrate, Integer address, bool checksum) {
    return orderedObject({{QStringLiteral("Port"), port},
                          {QStringLiteral("Baudrate"), baudrate},
                          {QStringLiteral("Address"), address},
                          {QStringLiteral("Checksum"), checksum}},
                         2);
}

QJsonValue nullWhenEmpty(const QString& text) {
    // An absent path or cell becomes null in the JSON, not an empty text.
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

const char* severityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

// `text` after `indent`, broken into lines of at most kMaxLine characters: at a blank where
// there is one, else inside a long path.
QString wrapped(const QString& indent, const QString& text) {
    QString out;
    QString lead = indent;
    QString rest = text;
    while (lead.size() + rest.size() > kMaxLine) {
        // With an indent of 2 the first line has room for 98 characters and the following ones,
        // indented by 4, for 96. A path of 250 characters without blanks thus becomes lines of 98,
        // 96 and 56.
        const qsizetype room = kMaxLine - lead.size();
        // Searching back from index `room` finds a blank that stands just past the last character
        // that fits, so a line can be filled to its full width.
        const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), room);
        // A blank at index 0 does not count, as breaking there would leave a line with nothing but
        // its indent.
        const qsizetype cut = blank > 0 ? blank : room;
        out += lead + rest.left(cut) + QLatin1Char('\n');
        // The blank broken at is dropped; after a cut inside a word nothing is. Each round must
        // shorten `rest` for the loop to end, which holds as long as the indent leaves some room.
        rest = rest.mid(blank > 0 ? cut + 1 : cut);
        lead = QString(indent.size() + 2, QLatin1Char(' '));
    }
    return out + lead + rest + QLatin1Char('\n');
}

}  // namespace

bool StationCheck::hasError() const {
    for (const CheckFinding& finding : findings) {
        if (finding.severity == Severity::Error) {
            return true;
        }
    }
    return false;
}

StationCheck checkStation(const QString& workbookPath, const std::map<int, QString>& lines) {
    StationCheck check;
    check.workbook = workbookPath;
    Checker checker(check);
    try {
        FileWorkbookCursor cursor;
        // A throw here skips the assignment, so `configuration` stays empty and the function
        // returns with the one finding made below.
        check.configuration = readStationConfiguration(cursor, workbookPath);
    } catch (const StationError& error) {
        // The workbook is the file concerned, whatever went wrong in it; a cell's place is told
        // apart from the path.
        const bool name = error.kind() == ErrorKind::BadProcessName;
        // A bad process name has a known cell, named outright; for other errors the cell is sought
        // at the head of the error's place and stays empty if none is there.
        checker.add(Severity::Error,
                    name ? QStringLiteral("process name") : QStringLiteral("workbook"),
                    name ? QStringLiteral("Name of process, data row 0") : workbookPath,
                    workbookPath, startErrorText(error, workbookPath),
                    name ? QStringLiteral("column \"Name of process\", data row 0")
                         : cellPlace(error.where()));
        return check;
    }
    const StationState& state = check.configuration->state;
    for (int i = 0; i < kChannelCount; ++i) {
        // The place of a channel finding must begin with "channel N, ": `checkAsText` groups by
        // what stands before the first comma.
        const QString channel = QStringLiteral("channel %1, ").arg(i);
        // Picture cells count only when the channel shows pictures, while sounds are checked for
        // each channel.
        if (state.WinPic[i] == 1) {
            checker.picture(channel + configColumnHeader(ConfigColumn::PicWin0), state.PicWin0[i]);
            checker.picture(channel + configColumnHeader(ConfigColumn::PicWin1), state.PicWin1[i]);
        }
        checker.sound(channel + configColumnHeader(ConfigColumn::Sound0), state.Sound0[i]);
        checker.sound(channel + configColumnHeader(ConfigColumn::Sound1), state.Sound1[i]);
    }
    checker.iconFrames();
    checker.reportFolder();
    // Asked here which line a COM port number stands for, so that the check maps ports by the same
    // rule as the link.
    const DconModuleLink link(std::chrono::milliseconds(200), lines);
    checker.port(QStringLiteral("input module"), state.ComPortIn,
                 link.lineForPort(state.ComPortIn));
    // Both modules may share one port; it is then checked once and its finding goes under the
    // input module.
    if (state.ComPortOut != state.ComPortIn) {
        checker.port(QStringLiteral("output module"), state.ComPortOut,
                     link.lineForPort(state.ComPortOut));
    }
    const PlantLinkSettings& plantLink = check.configuration->plantLink;
    // With the plant link off, neither its files nor the web page are looked at.
    if (plantLink.enabled()) {
        checker.plantLinkFile(plantLink, QStringLiteral("Password file"),
                              QStringLiteral("password file"), plantLink.passwordFile);
        checker.plantLinkFile(plantLink, QStringLiteral("CA file"), QStringLiteral("CA file"),
                              plantLink.caFile);
        checker.webPage(webPageLook(state, check.configuration->processName, plantLink.commands,
                                    plantLink.topicPrefix));
    }
    if (check.configuration->modbus.enabled()) {
        checker.modbusListen(check.configuration->modbus);
    }
    return check;
}

QByteArray checkAsJson(const StationCheck& check) {
    // Gives a text as a JSON string with its quotes and escapes, by the array detour
    // `orderedObject` uses.
    const auto quoted = [](const QString& text) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray configuration = "null";
    if (check.configuration) {
        const StationState& state = check.configuration->state;
        // Arrays and outer objects are put together as text, because a `QJsonObject` would sort
        // the keys; whatever is joined in must therefore already be valid JSON.
        QByteArray channels = "[";
        for (int i = 0; i < kChannelCount; ++i) {
            channels +=
                (i == 0 ? "\n      " : ",\n      ") + orderedObject(channelMembers(state, i), 2);
        }
        channels += "]";
        configuration =
            "{\n    \"ProcessName\": " + quoted(check.configuration->processName) +
            ",\n    \"Channels\": " + channels + ",\n    \"InputModule\": " +
            moduleObject(state.ComPortIn, state.BaudrateIn, state.AddressIn, state.ChecksumIn) +
            ",\n    \"OutputModule\": " +
            moduleObject(state.ComPortOut, state.BaudrateOut, state.AddressOut, state.ChecksumOut) +
            ",\n    \"PlantLink\": " + plantLinkObject(*check.configuration) +
            ",\n    \"Alarms\": " + alarmsArray(check.configuration->alarms) +
            ",\n    \"Modbus\": " + modbusObject(check.configuration->modbus) + "}";
    }
    QByteArray findings = "[";
    for (qsizetype i = 0; i < check.findings.size(); ++i) {
        const CheckFinding& finding = check.findings[i];
        // The comma goes before an entry instead of after it, so none is left behind the last, and
        // an empty list closes as [].
        findings +=
            (i == 0 ? "\n    " : ",\n    ") +
            orderedObject(
                {{QStringLiteral("severity"), QLatin1String(severityName(finding.severity))},
                 {QStringLiteral("what"), finding.what},
                 {QStringLiteral("where"), finding.where},
                 {QStringLiteral("path"), nullWhenEmpty(finding.path)},
                 {QStringLiteral("cell"), nullWhenEmpty(finding.cell)},
                 {QStringLiteral("message"), finding.message}},
                1);
    }
    findings += "]";
    return "{\"workbook\": " + quoted(check.workbook) + ",\n  \"configuration\": " + configuration +
           ",\n  \"findings\": " + findings + "}\n";
}

QString checkAsText(const StationCheck& check) {
    QString text = wrapped({}, QStringLiteral("Workbook %1").arg(check.workbook));
    if (check.configuration) {
        text += wrapped(QStringLiteral("  "), QStringLiteral("process name \"%1\", read as Start "
                                                             "reads it")
                                                  .arg(check.configuration->processName));
        const PlantLinkSettings& plantLink = check.configuration->plantLink;
        // The six texts go into a single `arg` call, so a percent sign with a digit inside one of
        // them is not taken for a marker by the next.
        text +=
            wrapped(QStringLiteral("  "),
                    plantLink.enabled()
                        ? QStringLiteral("plant link %1 over %2, topics %3/..., client id %4%5%6")
                              .arg(plantLink.broker, kPlantLinkProtocol, plantLink.topicPrefix,
                                   stationClientId(plantLink, queuePathOf(*check.configuration)),
                                   plantLink.user.isEmpty()
                                       ? QString()
                                       : QStringLiteral(", user %1").arg(plantLink.user),
                                   plantLink.commands ? QStringLiteral(", commands on") : QString())
                        : QStringLiteral("no plant link"));
        QStringList alarms;
        for (const AlarmChannelSettings& alarm : check.configuration->alarms.channels) {
            alarms << QStringLiteral("channel %1 (when %2, priority %3%4)")
                          .arg(alarm.channel)
                          .arg(alarm.alarmWhen)
                          .arg(alarm.priority)
                          .arg(alarm.repeatSeconds > 0
                                   ? QStringLiteral(", sound every %1 s").arg(alarm.repeatSeconds)
                                   : QString());
        }
        if (!alarms.isEmpty()) {
            text += wrapped(QStringLiteral("  "),
                            QStringLiteral("alarms on ") + alarms.join(QStringLiteral(", ")));
        }
        text += wrapped(QStringLiteral("  "), modbusSummary(check));
    }
    // Channel findings first, by channel, then those of the station as a whole.
    QStringList groups;
    for (const CheckFinding& finding : check.findings) {
        // "channel 3, ..." gives the group "channel 3"; other places, such as "input module", go
        // under "station".
        const QString group = finding.where.startsWith(QLatin1String("channel "))
                                  ? finding.where.section(QLatin1Char(','), 0, 0)
                                  : QStringLiteral("station");
        // Groups keep the order in which they first appear, which puts channels first because
        // `checkStation` checks them first.
        if (!groups.contains(group)) {
            groups << group;
        }
    }
    for (const QString& group : groups) {
        text += QLatin1Char('\n') + group.left(1).toUpper() + group.mid(1) + QLatin1Char(':') +
                QLatin1Char('\n');
        for (const CheckFinding& finding : check.findings) {
            const bool inGroup = group == QLatin1String("station")
                                     ? !finding.where.startsWith(QLatin1String("channel "))
                                     : finding.where.section(QLatin1Char(','), 0, 0) == group;
            if (inGroup) {
                // The heading already names the channel, so its lines show just what follows the
                // first comma.
                const QString where = group == QLatin1String("station")
                                          ? finding.where
                                          : finding.where.section(QStringLiteral(", "), 1);
                // The severity is padded to 8 characters, so "error" and "warning" both lead to an
                // indent of 11 and the texts line up; wrapped lines start at 13.
                text += wrapped(
                    QStringLiteral("  %1 ").arg(QLatin1String(severityName(finding.severity)), -8),
                    QStringLiteral("%1 (%2): %3").arg(finding.what, where, finding.message));
            }
        }
    }
    qsizetype errors = 0;
    for (const CheckFinding& finding : check.findings) {
        // Counted by severity alone, as in `hasError`, so the closing line and the exit code
        // agree.
        errors += finding.severity == Severity::Error ? 1 : 0;
    }
    const qsizetype warnings = check.findings.size() - errors;
    text += QLatin1Char('\n') +
            (errors > 0 ? QStringLiteral("%1 error(s), %2 warning(s): the station would end.")
                              .arg(errors)
                              .arg(warnings)
             : warnings > 0
                 ? QStringLiteral("%1 warning(s): the station runs, with messages.").arg(warnings)
                 : QStringLiteral("No findings: the station is ready.")) +
            QLatin1Char('\n');
    return text;
}

int runCheck(const QString& workbookPath, bool json, const std::map<int, QString>& lines) {
    const StationCheck check = checkStation(workbookPath, lines);
    const QByteArray out = json ? checkAsJson(check) : checkAsText(check).toUtf8();
    // Both forms are UTF-8 bytes by now, written as they are whatever the locale.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Warnings alone still give 0, so a script can take 1 to mean that the station would end.
    return check.hasError() ? 1 : 0;
}
