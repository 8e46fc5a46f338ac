/*
 * Makes history files for the tests to work on: invented events go through a real store into a
 * file at a path the test picks, and the file can then be changed behind the store's back with
 * plain SQL.
 */
#pragma once

#include "history/history_store.h"

#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

// Events of one stream, seq 1..count, a second apart from `startMs`: channel seq % 3 changing.
inline std::vector<HistoryEvent> sampleEvents(
    int count, std::int64_t startMs, const QString& stream = QStringLiteral("00c0ffee00c0ffee"),
    std::int64_t firstSeq = 1) {
    std::vector<HistoryEvent> events;
    for (int i = 0; i < count; ++i) {
        HistoryEvent event;
        event.stream = stream;
        event.seq = firstSeq + i;
        event.timeMs = startMs + i * 1000;
        event.kind = QStringLiteral("change");
        // Channel and state go by the index, not by seq: with firstSeq 1, seq 1 to 3 turn channels
        // 0 to 2 on and seq 4 to 6 turn them off.
        event.channel = i % 3;
        event.state = (i / 3) % 2 == 0 ? 1 : 0;
        event.text =
            QStringLiteral("Pump %1 %2").arg(i % 3).arg(*event.state ? "running" : "stopped");
        events.push_back(event);
    }
    return events;
}

inline std::unique_ptr<HistoryStore> openStore(const QString& path) {
    HistoryStore::Failure failure;
    return HistoryStore::open(path, HistoryStore::Access::Write, true, &failure);
}

inline void writeEvents(const QString& path, const std::vector<HistoryEvent>& events) {
    // The store closes when this returns, so the caller finds the file free.
    std::unique_ptr<HistoryStore> store = openStore(path);
    HistoryStore::Failure failure;
    store->append({events, std::nullopt, {}}, &failure);
}

// Runs SQL on the file as someone with sqlite3 in hand would.
inline bool tamper(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // An UPDATE that matches no row is SQLITE_OK too.
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
