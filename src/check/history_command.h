#pragma once

#include "history/history_commands.h"

#include <QString>

#include <optional>

// The history file of the station whose workbook is at `workbookPath`, found as --check finds the
// station folder: c:\Quorvanta\<process name>.history. Nullopt, with `problem` set, when the
// workbook gives no process name.
std::optional<QString> historyPathOf(const QString& workbookPath, QString* problem);

// `quorvanta --history` and `--verify-history`: prints, and returns the exit code.
int runHistoryQuery(const QString& workbookPath, const history_commands::Query& query,
                    const history_commands::Zone& zone);
int runVerifyHistory(const QString& workbookPath, const std::optional<QString>& head);
