#pragma once

#include "config/workbook_bounds.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <stdexcept>

// A read of a workbook that passed a bound of workbook_bounds.h: "<what> (more than <limit>)".
class WorkbookTooLarge : public std::runtime_error {
  public:
    explicit WorkbookTooLarge(const QString& what) : std::runtime_error(what.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// What one read of a workbook has taken so far, shared by the container layers and the decoders
// of every format. Each take throws WorkbookTooLarge as soon as a bound is passed, and so does
// any take once the read has run longer than its time. The takes are inline: a walk of a
// Workbook stream takes bytes at every record.
class ReadBudget {
  public:
    ReadBudget() : started_(std::chrono::steady_clock::now()) {}

    void takeCell() { take(cells_, 1, workbook_bounds::kMaxCells, "cells"); }
    // Every text costs one more than its characters: even an empty one costs its keeping.
    void takeText(qsizetype characters) {
        take(textCharacters_, characters + 1, workbook_bounds::kMaxTextCharacters,
             "characters of text");
    }
    void takeSheet() { take(sheets_, 1, workbook_bounds::kMaxSheets, "sheets listed"); }
    // A zip part about to be inflated, or a Workbook stream about to be walked.
    void takePart() { take(parts_, 1, workbook_bounds::kMaxParts, "parts read"); }
    void takeBytes(std::int64_t bytes) {
        take(bytes_, bytes, workbook_bounds::kMaxDecodedBytes, "bytes decoded");
    }

  private:
    void take(std::int64_t& taken, std::int64_t amount, std::int64_t limit, const char* what) {
        taken += amount;
        if (taken > limit) {
            fail(what, limit);
        }
        // Reading the clock at every take would cost more than the smallest takes themselves.
        constexpr unsigned kTakesPerClockRead = 256;
        if (++takesUnclocked_ >= kTakesPerClockRead) {
            takesUnclocked_ = 0;
            checkTime();
        }
    }
    [[noreturn]] static void fail(const char* what, std::int64_t limit);
    void checkTime() const;

    std::chrono::steady_clock::time_point started_;
    unsigned takesUnclocked_ = 0;
    std::int64_t cells_ = 0;
    std::int64_t textCharacters_ = 0;
    std::int64_t sheets_ = 0;
    std::int64_t parts_ = 0;
    std::int64_t bytes_ = 0;
};
