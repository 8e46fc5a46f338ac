#pragma once

#include <QStringList>

// `quorvanta --check-workbook PATH [--json]`: reads the workbook as start-up does and prints the
// configuration or the error. `arguments` are those after the option. Returns the exit code.
int runCheckWorkbook(const QStringList& arguments);
