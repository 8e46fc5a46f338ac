#include "config/read_budget.h"

#include "config/workbook_bounds.h"

namespace {

template <typename Count>
void take(Count& taken, Count amount, Count limit, const char* what) {
    taken += amount;
    if (taken > limit) {
        throw WorkbookTooLarge(
            QStringLiteral("%1 (more than %2)").arg(QLatin1String(what)).arg(limit));
    }
}

}  // namespace

ReadBudget::ReadBudget() : started_(std::chrono::steady_clock::now()) {}

void ReadBudget::checkTime() {
    if (std::chrono::steady_clock::now() - started_ > workbook_bounds::kMaxReadTime) {
        throw WorkbookTooLarge(QStringLiteral("reading time (more than %1 ms)")
                                   .arg(workbook_bounds::kMaxReadTime.count()));
    }
}

void ReadBudget::takeCell() {
    take<std::int64_t>(cells_, 1, workbook_bounds::kMaxCells, "cells");
    checkTime();
}

void ReadBudget::takeText(qsizetype characters) {
    take<std::int64_t>(textCharacters_, characters + 1, workbook_bounds::kMaxTextCharacters,
                       "characters of text");
    checkTime();
}

void ReadBudget::takeSheet() {
    take(sheets_, 1, workbook_bounds::kMaxSheets, "sheets listed");
    checkTime();
}

void ReadBudget::takePart() {
    take(parts_, 1, workbook_bounds::kMaxParts, "parts read");
    checkTime();
}

void ReadBudget::takeBytes(std::int64_t bytes) {
    take<std::int64_t>(bytes_, bytes, workbook_bounds::kMaxDecodedBytes, "bytes decoded");
    checkTime();
}
