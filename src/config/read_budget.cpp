/*
 * Builds the message for a passed bound, and holds the read's running time, taken on the steady
 * clock, against its limit.
 */
#include "config/read_budget.h"

void ReadBudget::fail(const char* what, std::int64_t limit) {
    throw WorkbookTooLarge(QStringLiteral("%1 (more than %2)").arg(QLatin1String(what)).arg(limit));
}

void ReadBudget::checkTime() const {
    if (std::chrono::steady_clock::now() - started_ > workbook_bounds::kMaxReadTime) {
        throw WorkbookTooLarge(QStringLiteral("reading time (more than %1 ms)")
                                   .arg(workbook_bounds::kMaxReadTime.count()));
    }
}
