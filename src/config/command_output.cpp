/*
 * Turns a JSON value or a start error into the text the workbook commands print.
 */
#include "config/command_output.h"

#include "platform/paths.h"

#include <QJsonArray>
#include <QJsonDocument>

QString jsonText(const QJsonValue& value) {
    // A QJsonDocument holds an array or object, so the value is wrapped, as in [true], and the
    // brackets are cut off again.
    const QString array =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

QString startErrorText(const StationError& error, const QString& path) {
    if (error.kind() == ErrorKind::FileNotFound && error.where() == path) {
        return paths::escapedText(path) + QStringLiteral(": The file is not found!");
    }
    return paths::escapedText(error.message());
}
