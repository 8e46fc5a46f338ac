/*
 * Starts a program detached and reports a failed start as a StationError. The start is tried
 * first; only when it fails does a lookup decide between a program that is not found and another
 * start error.
 */
#include "report/process_editor_launcher.h"

#include "platform/station_error.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

void ProcessEditorLauncher::startDetached(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) {
        return;
    }
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable()) {
        throw StationError(ErrorKind::FileNotFound, program);
    }
    throw StationError(ErrorKind::InputOutputError,
                       program + QStringLiteral(" (") + process.errorString() + QLatin1Char(')'));
}
