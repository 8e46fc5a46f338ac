/*
 * Gives each error kind its words and builds the exception that carries them. The kind and the
 * place are joined into one message by a single helper, which serves both the text handed to
 * std::runtime_error and message(), so the two read alike.
 */
#include "platform/station_error.h"

QString errorKindText(ErrorKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without words here. The return after the switch covers a value outside the enum.
    switch (kind) {
        case ErrorKind::TypeMismatch:
            return QStringLiteral("Type mismatch");
        case ErrorKind::Overflow:
            return QStringLiteral("Overflow");
        case ErrorKind::FileNotFound:
            return QStringLiteral("File not found");
        case ErrorKind::PathNotFound:
            return QStringLiteral("Path not found");
        case ErrorKind::InvalidPicture:
            return QStringLiteral("Invalid picture");
        case ErrorKind::PermissionDenied:
            return QStringLiteral("Permission denied");
        case ErrorKind::DiskFull:
            return QStringLiteral("Disk full");
        case ErrorKind::NoCurrentRecord:
            return QStringLiteral("No current record");
        case ErrorKind::BadFileName:
            return QStringLiteral("Bad file name");
        case ErrorKind::NotAWorkbook:
            return QStringLiteral("Not a workbook");
        case ErrorKind::SheetNotFound:
            return QStringLiteral("Sheet not found");
        case ErrorKind::ColumnNotFound:
            return QStringLiteral("Column not found");
        case ErrorKind::DeviceError:
            return QStringLiteral("Device error");
        case ErrorKind::InputOutputError:
            return QStringLiteral("Input/output error");
        case ErrorKind::NotARegularFile:
            return QStringLiteral("Not a regular file");
        case ErrorKind::NoTextEditor:
            return QStringLiteral("No text editor found");
        case ErrorKind::EditorNotStarted:
            return QStringLiteral("Cannot start the editor");
        case ErrorKind::BadSetting:
            return QStringLiteral("Bad setting");
        case ErrorKind::AnotherStation:
            return QStringLiteral("Another station is running on");
        case ErrorKind::BadProcessName:
            return QStringLiteral("Name of process");
        case ErrorKind::TooManySymbolicLinks:
            return QStringLiteral("Too many levels of symbolic links");
    }
    return QStringLiteral("Error");
}

namespace {

// FileNotFound with "/srv/a.xls" gives "File not found: /srv/a.xls", while AnotherStation with
// "/srv (process 12)" gives "Another station is running on /srv (process 12)".
QString messageOf(ErrorKind kind, const QString& where) {
    // That kind's words run on into the place they name.
    const QString separator =
        kind == ErrorKind::AnotherStation ? QStringLiteral(" ") : QStringLiteral(": ");
    return errorKindText(kind) + separator + where;
}

}  // namespace

// The base class is initialised before the members, so its text is built from the parameters, not
// from kind_ and where_. what() returns that text as UTF-8.
StationError::StationError(ErrorKind kind, const QString& where)
    : std::runtime_error(messageOf(kind, where).toStdString()), kind_(kind), where_(where) {}

// Built again from the stored QString, which spares callers a conversion back from the bytes of
// what().
QString StationError::message() const {
    return messageOf(kind_, where_);
}
