#pragma once

#include "history/history_store.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <cstdint>

// The answer to a query of the history through the broker (P/history/query), as one reply's
// payload of at most kMaxReplyBytes. A range `{"from":ISO,"to":ISO,"channels":[…],"limit":N}`, a
// seq range of one stream `{"stream":S,"after_seq":N,"until_seq":M,"limit":N}` (no time bound
// then), every member optional (the last 24 hours, every channel, 1,000 rows, this station's
// stream), answered `{"zone":…,"initial":[…],"rows":[…],"more":bool}`; or lanes
// `{"lanes":true,"from":…,"to":…,"buckets":N}`. Anything else is `{"error":"…"}`.
namespace history_query {

constexpr int kMaxReplyBytes = 32 * 1024;
constexpr int kMaxRequestBytes = 4096;
constexpr int kDefaultLimit = 1000;
constexpr int kMaxLimit = 10000;

struct Context {
    QTimeZone zone;
    QString zoneName;
    std::int64_t nowMs = 0;
    QString stream;  // this station's stream now
};

QByteArray answer(HistoryStore& store, const QByteArray& request, const Context& context);

}  // namespace history_query
