#pragma once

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
// any take once the read has run longer than its time.
class ReadBudget {
  public:
    ReadBudget();

    void takeCell();
    // Every text costs one more than its characters: even an empty one costs its keeping.
    void takeText(qsizetype characters);
    void takeSheet();
    // A zip part about to be inflated, or a Workbook stream about to be walked.
    void takePart();
    void takeBytes(std::int64_t bytes);

  private:
    void checkTime();

    std::chrono::steady_clock::time_point started_;
    std::int64_t cells_ = 0;
    std::int64_t textCharacters_ = 0;
    int sheets_ = 0;
    int parts_ = 0;
    std::int64_t bytes_ = 0;
};
