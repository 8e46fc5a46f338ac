#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// What a `loss` event tells beyond its count, as the plant link and the history carry it.
struct LossDetail {
    // The numbering left this stream: no seq of it above `previousSeq` (the end of its block on
    // disk) was handed out.
    QString previousStream = {};
    std::int64_t previousSeq = 0;
    // What waited in memory when the station ended: the events of `lostStream` after
    // `lostAfterSeq`, waiting since `lostSince`.
    QString lostStream = {};
    std::int64_t lostAfterSeq = 0;
    QDateTime lostSince = {};

    bool operator==(const LossDetail&) const = default;
};
