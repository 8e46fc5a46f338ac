#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

// `quorvanta --history` and `--verify-history` on the history file at a local path: what they
// print and their exit status, the zone and the time now passed in.
namespace history_commands {

struct Output {
    int exitCode = 0;
    QByteArray out;
    QByteArray err;
};

struct Query {
    std::optional<QString> from;  // ISO 8601, as typed
    std::optional<QString> to;
    QStringList channels;  // as typed, 0..15
    bool csv = false;
    bool json = false;
    bool summary = false;
};
struct Zone {
    QTimeZone zone;
    QString name;  // "Europe/Berlin", as every output names it
};

Output query(const QString& localPath, const Query& query, const Zone& zone, std::int64_t nowMs);
// Exit 0 when every row is whole and the head (SEQ:HASH, when given) matches.
Output verify(const QString& localPath, const std::optional<QString>& head);

}  // namespace history_commands
