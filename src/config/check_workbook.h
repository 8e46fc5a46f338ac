#pragma once

#include <QString>

// `quorvanta --check-workbook PATH [--json]`: reads the workbook as start-up does and prints the
// configuration or the error. Returns the exit code.
int runCheckWorkbook(const QString& path, bool json);
