/*
 * Finds a station's history file from its workbook and runs a query or a verification on it. Both
 * commands go the same way: `historyOrTell` derives the file from the process name,
 * `history_commands` does the work on it, and `print` writes the result and passes on its exit
 * code. Without a path they return 1 and the work is not begun.
 */
#include "check/history_command.h"

#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/paths.h"

#include <QDateTime>

#include <cstdio>

namespace {

int print(const history_commands::Output& output) {
    // Written by size, so the bytes go out as they are, even a zero byte.
    std::fwrite(output.out.constData(), 1, size_t(output.out.size()), stdout);
    std::fwrite(output.err.constData(), 1, size_t(output.err.size()), stderr);
    return output.exitCode;
}

// The history's local path, or the exit code after telling why there is none.
std::optional<QString> historyOrTell(const QString& workbookPath, int* exitCode) {
    QString problem;
    const std::optional<QString> path = historyPathOf(workbookPath, &problem);
    if (!path) {
        std::fprintf(stderr, "quorvanta: %s\n", qPrintable(problem));
        *exitCode = 1;
    }
    return path;
}

}  // namespace

std::optional<QString> historyPathOf(const QString& workbookPath, QString* problem) {
    FileWorkbookCursor cursor;
    const ConfigurationSnapshot snapshot = readConfigurationSnapshot(cursor, workbookPath);
    // An error elsewhere in the workbook does not matter once the name has been read: the history
    // can still be found.
    if (!snapshot.processNameRead) {
        *problem = snapshot.error ? snapshot.error->message()
                                  : QStringLiteral("%1 gives no process name").arg(workbookPath);
        return std::nullopt;
    }
    // A process named Line3 gives c:\Quorvanta\Line3.history, turned into a local path.
    return paths::localPath(QStringLiteral("c:\\Quorvanta\\") + snapshot.configuration.processName +
                            QStringLiteral(".history"));
}

int runHistoryQuery(const QString& workbookPath, const history_commands::Query& query,
                    const history_commands::Zone& zone) {
    int exitCode = 0;
    const std::optional<QString> path = historyOrTell(workbookPath, &exitCode);
    if (!path) {
        return exitCode;
    }
    return print(history_commands::query(*path, query, zone, QDateTime::currentMSecsSinceEpoch()));
}

int runVerifyHistory(const QString& workbookPath, const std::optional<QString>& head) {
    int exitCode = 0;
    const std::optional<QString> path = historyOrTell(workbookPath, &exitCode);
    if (!path) {
        return exitCode;
    }
    return print(history_commands::verify(*path, head));
}
