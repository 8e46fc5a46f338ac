#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// One event of the history: what P/events carries of it, with its identity (stream, seq).
struct HistoryEvent {
    QString stream;
    std::int64_t seq = 0;
    std::int64_t timeMs = 0;  // UTC, milliseconds since the epoch
    QString kind;             // "change", "manual", "loss"...
    std::optional<int> channel;
    std::optional<int> state;
    QString text;
    QString by;
    std::optional<std::int64_t> count;  // a loss: how many events it is about
    std::int64_t dropped = 0;           // events the numbering dropped before this one
    bool newStream = false;
    // Events the history could not keep before this one (memory full while the file failed).
    std::int64_t lost = 0;
    // A removal by retention: the hash of the first row it kept.
    QByteArray keptHash;

    bool operator==(const HistoryEvent&) const = default;
};

// An event as the history holds it: its place in the chain and its hash.
struct HistoryRow {
    std::int64_t id = 0;
    HistoryEvent event;
    QByteArray hash;
};

// A channel's input changing, as trends and summaries count it.
struct ChannelChange {
    std::int64_t timeMs = 0;
    int channel = 0;
    int state = 0;
};
