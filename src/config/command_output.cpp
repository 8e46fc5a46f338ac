/*
 * Prepares text for the workbook commands: escaped for a terminal, encoded as JSON, or worded as
 * an error message.
 */
#include "config/command_output.h"

#include "platform/paths.h"

#include <QJsonArray>
#include <QJsonDocument>

QString terminalText(const QString& text) {
    QString shown;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || paths::isBidiControlOrInvisible(c)) {
            shown += c.unicode() < 0x100
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

QString jsonText(const QJsonValue& value) {
    // QJsonDocument takes only an array or object at the top, so the value is wrapped in an array
    // and the brackets are cut off again.
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QString startErrorText(const StationError& error, const QString& path) {
    // Another missing file keeps its own message.
    if (error.kind() == ErrorKind::FileNotFound && error.where() == path) {
        return terminalText(path) + QStringLiteral(": The file is not found!");
    }
    return terminalText(error.message());
}
