#include "config/check_workbook.h"

#include "config/configuration_reader.h"
#include "config/xls_workbook_cursor.h"
#include "platform/station_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kTable = QStringLiteral("'I-O'$");

struct Configuration {
    QString processName;
    StationState state;
};

Configuration readConfiguration(const QString& path) {
    XlsWorkbookCursor cursor;
    cursor.setFile(path);
    cursor.setTable(kTable);
    selectProcessNameColumn(cursor);
    Configuration configuration;
    configuration.processName = cursor.cellText();
    readConfigurationColumns(cursor, configuration.state);
    return configuration;
}

QString onOff(bool value) {
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

// Rows of cells printed with every column as wide as its widest cell.
QString alignedTable(const std::vector<QStringList>& rows) {
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max<std::size_t>(widths.size(), row.size()));
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString readableText(const Configuration& configuration) {
    const StationState& s = configuration.state;
    std::vector<QStringList> channels{{QStringLiteral("Channel")}};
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
    return QStringLiteral("Name of process: %1\n\n").arg(configuration.processName) +
           alignedTable(channels) + QLatin1Char('\n') + alignedTable(modules);
}

// One JSON value written compactly: QJsonObject would sort the keys, and the members are wanted
// in the order the station holds them.
QString jsonText(const QJsonValue& value) {
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

template <typename T>
QJsonValue jsonArray(const PerChannel<T>& values) {
    QJsonArray array;
    for (const T& value : values) {
        if constexpr (std::is_same_v<T, QString>) {
            array.append(value);
        } else {
            array.append(static_cast<qint64>(value));
        }
    }
    return array;
}

QString jsonObject(const Configuration& configuration) {
    const StationState& s = configuration.state;
    const std::vector<std::pair<const char*, QJsonValue>> members{
        {"ProcessName", configuration.processName},
        {"ComPortIn", s.ComPortIn},
        {"ComPortOut", s.ComPortOut},
        {"AddressIn", s.AddressIn},
        {"AddressOut", s.AddressOut},
        {"ChecksumIn", s.ChecksumIn},
        {"ChecksumOut", s.ChecksumOut},
        {"BaudrateIn", s.BaudrateIn},
        {"BaudrateOut", s.BaudrateOut},
        {"IconFrame", s.IconFrame},
        {"ReportPath", s.ReportPath},
        {"ManualState", jsonArray(s.ManualState)},
        {"WinText", jsonArray(s.WinText)},
        {"TextWin0", jsonArray(s.TextWin0)},
        {"TextWin1", jsonArray(s.TextWin1)},
        {"WinPic", jsonArray(s.WinPic)},
        {"PicWin0", jsonArray(s.PicWin0)},
        {"PicWin1", jsonArray(s.PicWin1)},
        {"Sound0", jsonArray(s.Sound0)},
        {"Sound1", jsonArray(s.Sound1)},
        {"AutomaticControl", jsonArray(s.AutomaticControl)},
        {"ChannelCaption", jsonArray(s.ChannelCaption)},
        {"LastManualChannel", s.LastManualChannel},
        {"InputWord", s.InputWord},
        {"PrevInputWord", s.PrevInputWord},
        {"BitState", jsonArray(s.BitState)},
        {"PrevBitState", jsonArray(s.PrevBitState)},
        {"ScanIndex", s.ScanIndex},
        {"BitMask", jsonArray(s.BitMask)},
        {"MaskIndex", s.MaskIndex},
    };
    QStringList fields;
    for (const auto& [name, value] : members) {
        fields << jsonText(QString::fromLatin1(name)) + QLatin1Char(':') + jsonText(value);
    }
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QStringLiteral("}\n");
}

}  // namespace

int runCheckWorkbook(const QString& path, bool json) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        const Configuration configuration = readConfiguration(path);
        out << (json ? jsonObject(configuration) : readableText(configuration));
        return 0;
    } catch (const StationError& error) {
        err << error.message() << '\n';
        return 1;
    }
}
