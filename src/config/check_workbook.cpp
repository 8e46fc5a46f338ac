/*
 * Reads a workbook into a StationConfiguration and prints it, either as aligned tables or as one
 * line of JSON. Both forms are built as a whole string from the finished configuration, so a
 * StationError during reading leaves standard output empty and puts its message on standard error.
 * The tables are assembled from rows whose cells are matched to their headings by position alone.
 * The JSON walks the station's members with forEachStationMember and converts each according to
 * its type.
 */
#include "config/check_workbook.h"

#include "config/alarms_sheet.h"
#include "config/command_output.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/paths.h"
#include "platform/station_error.h"

#include <QJsonArray>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// Rows of cells, each as paths::escapedText() gives it, printed with every column as wide as its
// widest cell.
QString alignedTable(std::vector<QStringList> rows) {
    // Escaping comes before measuring, so that the widths are those of the text actually printed.
    for (QStringList& row : rows) {
        for (QString& cell : row) {
            cell = paths::escapedText(cell);
        }
    }
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        // Rows may differ in length: widths only grows, and a new entry starts at 0 until a cell
        // raises it.
        widths.resize(std::max<std::size_t>(widths.size(), row.size()));
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Two blanks separate the columns: if the widest cell has 7 characters, the column is
            // padded to 9. The last cell of a row is left unpadded, so no line ends in padding.
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString readableText(const StationConfiguration& configuration) {
    const StationState& s = configuration.state;
    std::vector<QStringList> channels{{QStringLiteral("Channel")}};
    // This order must match that of the cells pushed for each channel below; a column added or
    // moved here has to be added or moved there too.
    for (const ConfigColumn column :
         {ConfigColumn::WinText, ConfigColumn::TextWin0, ConfigColumn::TextWin1,
          ConfigColumn::WinPic, ConfigColumn::PicWin0, ConfigColumn::PicWin1, ConfigColumn::Sound0,
          ConfigColumn::Sound1, ConfigColumn::AutomaticControl, ConfigColumn::Caption}) {
        channels[0] << configColumnHeader(column);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        channels.push_back({QString::number(i), QString::number(s.WinText[i]), s.TextWin0[i],
                            s.TextWin1[i], QString::number(s.WinPic[i]), s.PicWin0[i], s.PicWin1[i],
                            s.Sound0[i], s.Sound1[i], QString::number(s.AutomaticControl[i]),
                            s.ChannelCaption[i]});
    }
    const std::vector<QStringList> modules{
        {QStringLiteral("Module"), configColumnHeader(ConfigColumn::ComPort),
         configColumnHeader(ConfigColumn::Address), configColumnHeader(ConfigColumn::Checksum),
         configColumnHeader(ConfigColumn::Baudrate)},
        {QStringLiteral("input"), QString::number(s.ComPortIn), QString::number(s.AddressIn),
         onOff(s.ChecksumIn), QString::number(s.BaudrateIn)},
        {QStringLiteral("output"), QString::number(s.ComPortOut), QString::number(s.AddressOut),
         onOff(s.ChecksumOut), QString::number(s.BaudrateOut)},
    };
    QString text = QStringLiteral("Name of process: %1\n\n")
                       .arg(paths::escapedText(configuration.processName)) +
                   alignedTable(channels) + QLatin1Char('\n') + alignedTable(modules);
    if (configuration.alarms.enabled()) {
        // Starts with one empty row, so that alarms[0] exists for the headings.
        std::vector<QStringList> alarms{{}};
        for (const AlarmColumn column : kAlarmColumns) {
            alarms[0] << (column == AlarmColumn::Channel ? QStringLiteral("Alarm channel")
                                                         : alarmColumnHeader(column));
        }
        for (const AlarmChannelSettings& alarm : configuration.alarms.channels) {
            QStringList row;
            for (const AlarmColumn column : kAlarmColumns) {
                row << QString::number(alarmColumnValue(alarm, column));
            }
            alarms.push_back(row);
        }
        text += QLatin1Char('\n') + alignedTable(alarms);
    }
    return text;
}

template <typename T>
QJsonValue jsonValue(const T& value) {
    // bool has to be named here, or it would take the cast below and print as 0 or 1 instead of
    // false or true. The test must be constexpr because a QString cannot be cast to qint64, so the
    // other branch would not compile for it.
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, bool>) {
        return value;
    } else {
        return static_cast<qint64>(value);
    }
}

// Overload resolution prefers this template for a PerChannel, as the more specialised one; the
// array keeps the order of the values.
template <typename T>
QJsonValue jsonValue(const PerChannel<T>& values) {
    QJsonArray array;
    for (const T& value : values) {
        array.append(jsonValue(value));
    }
    return array;
}

QString jsonObject(const StationConfiguration& configuration) {
    QStringList fields{jsonText(QStringLiteral("ProcessName")) + QLatin1Char(':') +
                       jsonText(configuration.processName)};
    // The generic lambda is instantiated for each type of member pointer, so the value keeps its
    // static type and jsonValue() can tell a single value from a PerChannel.
    forEachStationMember([&](const char* name, auto member) {
        fields << jsonText(QString::fromLatin1(name)) + QLatin1Char(':') +
                      jsonText(jsonValue(configuration.state.*member));
    });
    // The alarm channels as objects whose members keep the sheet's column order.
    QStringList alarms;
    // Written without asking enabled(), unlike the table: with no alarm channels the member is
    // still there, as "Alarms":[].
    for (const AlarmChannelSettings& alarm : configuration.alarms.channels) {
        QStringList members;
        for (const AlarmColumn column : kAlarmColumns) {
            members << jsonText(alarmColumnHeader(column)) + QLatin1Char(':') +
                           QString::number(alarmColumnValue(alarm, column));
        }
        alarms << QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    fields << jsonText(QStringLiteral("Alarms")) + QStringLiteral(":[") +
                  alarms.join(QLatin1Char(',')) + QLatin1Char(']');
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QStringLiteral("}\n");
}

}  // namespace

// Only a StationError turns into exit code 1; any other exception passes through to the caller.
int runCheckWorkbook(const QString& path, bool json) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        FileWorkbookCursor cursor;
        const StationConfiguration configuration = readStationConfiguration(cursor, path);
        out << (json ? jsonObject(configuration) : readableText(configuration));
        return 0;
    } catch (const StationError& error) {
        err << startErrorText(error, path) << '\n';
        return 1;
    }
}
