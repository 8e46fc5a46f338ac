#include "config/check_workbook.h"

int runCheckWorkbook(const QStringList&) {
    return 1;
}
