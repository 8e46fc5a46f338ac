/*
 * Answers one JSON query about the history with one JSON reply. The request is parsed and its time
 * range settled first; then it goes either to the lanes or to a list of rows. The member readers
 * return nullopt and fill in a message when a value is bad, and that message becomes the error
 * reply. Rows are added until the limit or the reply's byte budget is reached, and "more" tells
 * the client that some were left. The current time and the default stream come from the context.
 */
#include "history/history_query.h"

#include "history/history_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace history_query {

namespace {

// The product is worked out as int and fits at 86,400,000; thirty days written the same way would
// overflow before being widened.
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;

// Messages quote member names, so they need jsonString's escaping.
QByteArray error(const QString& text) {
    return "{\"error\":" + history_format::jsonString(text) + '}';
}

// A member that is a time, or nullopt with `problem` set when it is there and is none.
std::optional<std::int64_t> timeMember(const QJsonObject& request, const char* name,
                                       std::int64_t fallback, const Context& context,
                                       QString* problem) {
    const QJsonValue value = request.value(QLatin1String(name));
    // A missing member and an explicit null both take the fallback and leave the message alone.
    if (value.isUndefined() || value.isNull()) {
        return fallback;
    }
    const std::optional<std::int64_t> ms =
        value.isString() ? history_format::parseTime(value.toString(), context.zone) : std::nullopt;
    if (!ms) {
        *problem = QStringLiteral("\"%1\" is not an ISO 8601 time").arg(QLatin1String(name));
    }
    return ms;
}

// JSON numbers arrive as doubles, so wholeness is tested by a round trip: 3.5 becomes 3, differs
// and is refused. Both bounds are included.
std::optional<std::int64_t> wholeMember(const QJsonObject& request, const char* name,
                                        std::int64_t fallback, std::int64_t lowest,
                                        std::int64_t highest, QString* problem) {
    const QJsonValue value = request.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) {
        return fallback;
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != double(std::int64_t(number)) || number < double(lowest) ||
        number > double(highest)) {
        *problem = QStringLiteral("\"%1\" is not a whole number from %2 to %3")
                       .arg(QLatin1String(name))
                       .arg(lowest)
                       .arg(highest);
        return std::nullopt;
    }
    return std::int64_t(number);
}

// The initial states come from before `from` and the changes from `from` onward, so an event
// exactly at `from` appears once, as a change.
QByteArray lanesAnswer(HistoryStore& store, std::int64_t from, std::int64_t to, int buckets,
                       const Context& context) {
    const QByteArray json = history_format::lanesJson(
        history_format::lanes(store.statesBefore(from), store.changes(from, to), from, to, buckets),
        context.zoneName, from, to, context.zone);
    // Unlike a row list, a lanes reply has no member to say it was cut short, so one that is too
    // large is refused whole.
    if (json.size() > kMaxReplyBytes) {
        return error(
            QStringLiteral("the lanes of this range take more than 32 KiB: ask for "
                           "fewer buckets or a shorter range"));
    }
    return json;
}

}  // namespace

QByteArray answer(HistoryStore& store, const QByteArray& request, const Context& context) {
    if (request.size() > kMaxRequestBytes) {
        return error(QStringLiteral("the query is longer than %1 bytes").arg(kMaxRequestBytes));
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(request, &parsed);
    // This covers malformed text too, because a failed parse leaves a document that is not an
    // object.
    if (!document.isObject()) {
        return error(QStringLiteral("the query is not a JSON object"));
    }
    const QJsonObject query = document.object();
    QString problem;
    const std::optional<std::int64_t> to =
        timeMember(query, "to", context.nowMs, context, &problem);
    // The default start is a day before `to`, not before now, so `to` has to be settled first. If
    // `to` is bad, `from` is not read and the message about `to` stands.
    const std::optional<std::int64_t> from =
        to ? timeMember(query, "from", *to - kDayMs, context, &problem) : std::nullopt;
    if (!from || !to) {
        return error(problem);
    }
    if (*from > *to) {
        return error(QStringLiteral("\"from\" is after \"to\""));
    }
    // Anything but a JSON true, such as 1, falls through to the row query.
    if (query.value(QLatin1String("lanes")).toBool()) {
        const std::optional<std::int64_t> buckets =
            wholeMember(query, "buckets", 500, 1, history_format::kMaxBuckets, &problem);
        return buckets ? lanesAnswer(store, *from, *to, int(*buckets), context) : error(problem);
    }
    const std::optional<std::int64_t> limit =
        wholeMember(query, "limit", kDefaultLimit, 1, kMaxLimit, &problem);
    // -1 means the member is absent. An "after_seq" of null counts as present and becomes 0, which
    // selects the query by seq. The upper bound 2^53 is as far as doubles hold every whole number
    // exactly.
    const std::optional<std::int64_t> afterSeq =
        query.contains(QLatin1String("after_seq"))
            ? wholeMember(query, "after_seq", 0, 0, std::int64_t(1) << 53, &problem)
            : std::optional<std::int64_t>(-1);
    const std::optional<std::int64_t> untilSeq =
        wholeMember(query, "until_seq", std::int64_t(1) << 53, 0, std::int64_t(1) << 53, &problem);
    if (!limit || !afterSeq || !untilSeq) {
        return error(problem);
    }
    HistoryStore::Range range;
    const QJsonValue channels = query.value(QLatin1String("channels"));
    // An empty list leaves the filter empty, which the store treats as every channel.
    if (!channels.isUndefined() && !channels.isNull()) {
        if (!channels.isArray() || channels.toArray().size() > 16) {
            return error(QStringLiteral("\"channels\" is not a list of channels 0..15"));
        }
        for (const QJsonValue& channel : channels.toArray()) {
            if (!channel.isDouble() || channel.toDouble() != double(channel.toInt(-1)) ||
                channel.toInt(-1) < 0 || channel.toInt(-1) > 15) {
                return error(QStringLiteral("\"channels\" is not a list of channels 0..15"));
            }
            range.channels.push_back(channel.toInt());
        }
    }
    const QJsonValue stream = query.value(QLatin1String("stream"));
    if (!stream.isUndefined() && !stream.isString()) {
        return error(QStringLiteral("\"stream\" is not a stream's name"));
    }
    // "after_seq" alone switches the mode. "from" and "to" then no longer select rows, though they
    // were still checked above, and "until_seq" has no effect without it.
    const bool bySeq = *afterSeq >= 0;
    if (bySeq) {
        // Seq numbers are unique only within a stream, so this mode needs one and falls back to
        // the station's own.
        range.stream = stream.isString() ? stream.toString().left(64) : context.stream;
        range.afterSeq = *afterSeq;
        range.untilSeq = *untilSeq;
    } else {
        range.fromMs = *from;
        range.toMs = *to;
        if (stream.isString()) {
            range.stream = stream.toString().left(64);
        }
    }
    // What closes the reply must fit too.
    constexpr int kClosing = 32;
    const QByteArray head = "{\"zone\":" + history_format::jsonString(context.zoneName);
    QByteArray rows;
    bool more = false;
    std::int64_t taken = 0;
    std::optional<std::int64_t> firstTime;
    // Asks for one row beyond the limit to learn whether more exist: with a limit of 2 and three
    // matches, the third call sets `more` and stops without adding its row.
    store.forEachRow(range, 0, *limit + 1, [&](const HistoryRow& row) {
        const QByteArray json = history_format::eventJson(row.event);
        // The states and the closing text are added after the rows, so their bytes are held back
        // here. Sixteen null states take 81 bytes, and the rest from "rows" to the last brace
        // takes 24.
        if (taken == *limit ||
            head.size() + 200 + rows.size() + json.size() + 1 + kClosing > kMaxReplyBytes) {
            more = true;
            return false;
        }
        rows += (rows.isEmpty() ? "" : ",") + json;
        firstTime = firstTime.value_or(row.event.timeMs);
        ++taken;
        return true;
    });
    // The states must be those just before the first row sent. By seq, that moment is known only
    // once a row was taken; with none, it is now.
    const std::int64_t initialAt = bySeq ? firstTime.value_or(context.nowMs) : *from;
    return head + ",\"initial\":" + history_format::statesJson(store.statesBefore(initialAt)) +
           ",\"rows\":[" + rows + "],\"more\":" + (more ? "true" : "false") + '}';
}

}  // namespace history_query
