#pragma once

#include "history/history_event.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// How the history's events are shown: pure functions, the zone and the clock passed in.
namespace history_format {

using ChannelStates = std::array<std::optional<int>, 16>;

// 2026-03-08T01:59:59.000-05:00 in `zone`.
QString localTime(std::int64_t timeMs, const QTimeZone& zone);
// 2026-03-08T06:59:59.000Z
QString utcTime(std::int64_t timeMs);

// An ISO 8601 date or date and time ("2026-03-08", "2026-03-08T01:30", "…:59.5Z",
// "…+01:00"); without an offset it is a time in `zone`. Nullopt for anything else, or more than
// 64 characters.
std::optional<std::int64_t> parseTime(const QString& text, const QTimeZone& zone);

// A JSON string of `text`, quotes included.
QByteArray jsonString(const QString& text);

// The CSV header line, then one line per event: RFC 4180, lines ending in CRLF.
QByteArray csvHeader();
QByteArray csvLine(const HistoryEvent& event, const QTimeZone& zone);

// An event as P/events sends it, as a JSON object's text.
QByteArray eventJson(const HistoryEvent& event);
// [16 states or null]
QByteArray statesJson(const ChannelStates& states);

// One channel over a range: time in state 1, its 0->1 changes, its last change.
struct ChannelSummary {
    int channel = 0;
    std::int64_t onMs = 0;
    std::int64_t starts = 0;
    std::optional<std::int64_t> lastChangeMs;
};
// Counting from each channel's state at `fromMs` (a channel with none is counted from its first
// change); `changes` in time order within [fromMs, toMs).
std::vector<ChannelSummary> summarize(const ChannelStates& initial,
                                      const std::vector<ChannelChange>& changes,
                                      std::int64_t fromMs, std::int64_t toMs);
QByteArray summaryJson(const std::vector<ChannelSummary>& channels, const QString& zoneName,
                       std::int64_t fromMs, std::int64_t toMs, const QTimeZone& zone);
// "Channel  Run hours  Starts  Last change" lines for a terminal.
QByteArray summaryText(const std::vector<ChannelSummary>& channels, const QString& zoneName,
                       std::int64_t fromMs, std::int64_t toMs, const QTimeZone& zone);

// A trend's lanes: per channel its state at `fromMs` and its changes, at most the first and last
// of each of `buckets` equal parts of the range, with the number of changes in each part.
struct Lane {
    int channel = 0;
    std::optional<int> initial;
    std::vector<std::pair<std::int64_t, int>> changes;  // (ms after fromMs, state)
    std::vector<std::int64_t> counts;
};
constexpr int kMaxBuckets = 2000;
std::vector<Lane> lanes(const ChannelStates& initial, const std::vector<ChannelChange>& changes,
                        std::int64_t fromMs, std::int64_t toMs, int buckets);
QByteArray lanesJson(const std::vector<Lane>& lanes, const QString& zoneName, std::int64_t fromMs,
                     std::int64_t toMs, const QTimeZone& zone);

}  // namespace history_format
