/*
 * Turns history events, channel states and the figures drawn from them into JSON, CSV and terminal
 * text, and reads ISO times back into milliseconds. The JSON is assembled as bytes by hand, with
 * jsonString doing the escaping for free text. summarize and lanes each walk a time-ordered list
 * of changes once, and their results go on to summaryJson, summaryText or lanesJson. The results
 * don't carry the range they were made for, so the caller must hand the writer the same fromMs and
 * toMs as the calculation. No call depends on an earlier one.
 */
#include "history/history_format.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace history_format {

namespace {

// Quotes the field just when a quote, comma, CR or LF would break the row: say "hi" becomes "say
// ""hi""". Looking at UTF-8 bytes is enough, since those ASCII bytes never occur inside a
// multi-byte character.
QByteArray csvField(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (utf8.contains('"') || utf8.contains(',') || utf8.contains('\r') || utf8.contains('\n')) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled too.
        utf8.replace("\"", "\"\"");
        return '"' + utf8 + '"';
    }
    return utf8;
}

// An absent value gives an empty column, which keeps it apart from a real 0.
QByteArray optionalNumber(std::optional<int> value) {
    return value ? QByteArray::number(*value) : QByteArray();
}

// Three decimals keep every millisecond: 1234 becomes 1.234.
QByteArray seconds(std::int64_t ms) {
    return QByteArray::number(double(ms) / 1000.0, 'f', 3);
}

// Leaves the JSON object open: the caller appends its own members and the closing brace.
QByteArray rangeHead(const QString& zoneName, std::int64_t fromMs, std::int64_t toMs,
                     const QTimeZone& zone) {
    return "{\"zone\":" + jsonString(zoneName) +
           ",\"from\":" + jsonString(localTime(fromMs, zone)) +
           ",\"to\":" + jsonString(localTime(toMs, zone));
}

}  // namespace

// Borrows Qt's escaping by writing a one-element array and cutting off its brackets. This needs
// the compact form, which puts exactly one byte before and one after the string.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The offset in the output tells apart the two passes of an hour that is repeated when clocks go
// back.
QString localTime(std::int64_t timeMs, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(timeMs, zone).toString(Qt::ISODateWithMs);
}

QString utcTime(std::int64_t timeMs) {
    return QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The pattern settles the shape, then QDate, QTime and QDateTime settle the values. Groups that
// did not match read as 0, so a bare date means midnight.
std::optional<std::int64_t> parseTime(const QString& text, const QTimeZone& zone) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,3}))?)?)?)"
        R"((Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    // Checked first, so that a long text never reaches the pattern.
    if (text.size() > 64) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    const QString fraction = match.captured(7);
    // The fraction is padded on the right before it is read as milliseconds: "5" becomes 500 and
    // "05" becomes 50.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(),
                     fraction.isEmpty() ? 0 : fraction.leftJustified(3, QLatin1Char('0')).toInt());
    // The pattern counts digits only, so 2026-02-30 or 25:00 gets this far and is refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QString offset = match.captured(8);
    QDateTime moment;
    // Without an offset, the zone's own rules for that date decide which one applies.
    if (offset.isEmpty()) {
        moment = QDateTime(date, time, zone);
    } else if (offset == QLatin1String("Z")) {
        moment = QDateTime(date, time, QTimeZone::utc());
    } else {
        // With the colon gone, "+05:30" and "+0530" both read as 0530, giving 5 and 30. "+05" has
        // no minutes and takes 0.
        QString digits = offset.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // The sign covers hours and minutes together: "-05:30" is -19800 seconds, not -5 hours
        // plus 30 minutes.
        const int sign = offset.startsWith(QLatin1Char('-')) ? -1 : 1;
        moment = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    // Also catches offsets that QTimeZone does not accept, such as +23:00: a moment in an invalid
    // zone is invalid too.
    if (!moment.isValid()) {
        return std::nullopt;
    }
    return moment.toMSecsSinceEpoch();
}

QByteArray csvHeader() {
    return "time,time_utc,stream,seq,kind,channel,state,text,by\r\n";
}

// The columns must stay in the order csvHeader names them. Times and numbers skip csvField because
// they can't contain a comma, quote or line break.
QByteArray csvLine(const HistoryEvent& event, const QTimeZone& zone) {
    return localTime(event.timeMs, zone).toLatin1() + ',' + utcTime(event.timeMs).toLatin1() + ',' +
           csvField(event.stream) + ',' + QByteArray::number(qlonglong(event.seq)) + ',' +
           csvField(event.kind) + ',' + optionalNumber(event.channel) + ',' +
           optionalNumber(event.state) + ',' + csvField(event.text) + ',' + csvField(event.by) +
           "\r\n";
}

// A missing channel or state leaves its member out, whereas "by" is written every time, as null
// when empty.
QByteArray eventJson(const HistoryEvent& event) {
    QByteArray json = "{\"seq\":" + QByteArray::number(qlonglong(event.seq)) +
                      ",\"stream\":" + jsonString(event.stream) +
                      ",\"time\":" + jsonString(utcTime(event.timeMs)) +
                      ",\"text\":" + jsonString(event.text) + ",\"kind\":" + jsonString(event.kind);
    if (event.channel) {
        json += ",\"channel\":" + QByteArray::number(*event.channel);
    }
    if (event.state) {
        json += ",\"state\":" + QByteArray::number(*event.state);
    }
    json += ",\"by\":" + (event.by.isEmpty() ? QByteArray("null") : jsonString(event.by));
    if (event.count) {
        json += ",\"count\":" + QByteArray::number(qlonglong(*event.count));
    }
    // From here on, zero, false and empty values are left out, so a reader has to take a missing
    // member as that value.
    if (event.dropped > 0) {
        json += ",\"dropped\":" + QByteArray::number(qlonglong(event.dropped));
    }
    if (event.newStream) {
        json += ",\"new_stream\":true";
    }
    if (event.lost > 0) {
        json += ",\"lost\":" + QByteArray::number(qlonglong(event.lost));
    }
    if (!event.keptHash.isEmpty()) {
        json += ",\"kept_hash\":\"" + event.keptHash.toHex() + '"';
    }
    return json + '}';
}

// The position in the array is the channel number, so an unknown state needs its null to keep
// later channels in place.
QByteArray statesJson(const ChannelStates& states) {
    QByteArray json = "[";
    for (std::size_t i = 0; i < states.size(); ++i) {
        json +=
            (i == 0 ? "" : ",") + (states[i] ? QByteArray::number(*states[i]) : QByteArray("null"));
    }
    return json + ']';
}

// Keeps, per channel, the current state and the time it was last accounted up to, and closes that
// stretch at each change. For a range 0 to 10000 starting in state 0, with changes to 1 at 2000
// and to 0 at 5000, onMs is 3000, starts is 1 and lastChangeMs is 5000. fromMs must not be after
// toMs, as std::clamp requires.
std::vector<ChannelSummary> summarize(const ChannelStates& initial,
                                      const std::vector<ChannelChange>& changes,
                                      std::int64_t fromMs, std::int64_t toMs) {
    std::vector<ChannelSummary> channels(initial.size());
    std::array<std::optional<int>, 16> state = initial;
    std::array<std::int64_t, 16> since{};
    // A channel already in state 1 when the range opens counts from fromMs.
    since.fill(fromMs);
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        channels[channel].channel = int(channel);
    }
    for (const ChannelChange& change : changes) {
        if (change.channel < 0 || change.channel >= 16) {
            continue;
        }
        const std::size_t channel = std::size_t(change.channel);
        ChannelSummary& summary = channels[channel];
        const std::int64_t at = std::clamp(change.timeMs, fromMs, toMs);
        // A repeated state 1 does no harm: the stretch so far is added and a new one begins at the
        // same moment.
        if (state[channel] == 1) {
            summary.onMs += at - since[channel];
        }
        // Needs a known 0 before it, so going from no state to 1 is not counted as a start.
        if (state[channel] == 0 && change.state == 1) {
            ++summary.starts;
        }
        // An empty state differs from any number, so a channel's first known state counts as a
        // change; a repeated state doesn't.
        if (state[channel] != change.state) {
            summary.lastChangeMs = change.timeMs;
        }
        state[channel] = change.state;
        since[channel] = at;
    }
    // Channels still in state 1 have an open stretch, which runs to the end of the range.
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        if (state[channel] == 1) {
            channels[channel].onMs += toMs - since[channel];
        }
    }
    return channels;
}

QByteArray summaryJson(const std::vector<ChannelSummary>& channels, const QString& zoneName,
                       std::int64_t fromMs, std::int64_t toMs, const QTimeZone& zone) {
    QByteArray json = rangeHead(zoneName, fromMs, toMs, zone) + ",\"channels\":[";
    for (const ChannelSummary& summary : channels) {
        // The first entry is recognized by its channel number, which relies on the numbers being
        // distinct.
        json +=
            (summary.channel == channels.front().channel ? "" : ",") + QByteArray("{\"channel\":") +
            QByteArray::number(summary.channel) + ",\"on_seconds\":" + seconds(summary.onMs) +
            ",\"starts\":" + QByteArray::number(qlonglong(summary.starts)) + ",\"last_change\":" +
            (summary.lastChangeMs ? jsonString(localTime(*summary.lastChangeMs, zone))
                                  : QByteArray("null")) +
            '}';
    }
    return json + "]}";
}

QByteArray summaryText(const std::vector<ChannelSummary>& channels, const QString& zoneName,
                       std::int64_t fromMs, std::int64_t toMs, const QTimeZone& zone) {
    QByteArray text = "From " + localTime(fromMs, zone).toUtf8() + " to " +
                      localTime(toMs, zone).toUtf8() + " (" + zoneName.toUtf8() + ")\n" +
                      "Channel  Hours in state 1  Starts  Last change\n";
    // The widths 7, 16 and 6 match the headings above. Longer values are not cut; they push the
    // rest of their line to the right.
    for (const ChannelSummary& summary : channels) {
        text += QByteArray::number(summary.channel).rightJustified(7) + "  " +
                QByteArray::number(double(summary.onMs) / 3600000.0, 'f', 3).rightJustified(16) +
                "  " + QByteArray::number(qlonglong(summary.starts)).rightJustified(6) + "  " +
                (summary.lastChangeMs ? localTime(*summary.lastChangeMs, zone).toUtf8()
                                      : QByteArray("-")) +
                '\n';
    }
    return text;
}

// Thins a long series for drawing: a lane holds at most two points per bucket, while counts still
// tells how many changes there were. The changes must be in time order, since a bucket counts as
// finished once a change falls in another.
std::vector<Lane> lanes(const ChannelStates& initial, const std::vector<ChannelChange>& changes,
                        std::int64_t fromMs, std::int64_t toMs, int buckets) {
    buckets = std::clamp(buckets, 1, kMaxBuckets);
    // Keeps the divisor below positive even for an empty or reversed range.
    const std::int64_t span = std::max<std::int64_t>(1, toMs - fromMs);
    std::vector<Lane> result(initial.size());
    // Per channel and bucket, the last change kept so far is replaced while the bucket fills.
    std::vector<std::int64_t> lastBucket(initial.size(), -1);
    // True while a lane's newest point is the first of its bucket, which must be kept rather than
    // overwritten.
    std::vector<bool> lastIsFirst(initial.size(), false);
    for (std::size_t channel = 0; channel < result.size(); ++channel) {
        result[channel].channel = int(channel);
        result[channel].initial = initial[channel];
        result[channel].counts.assign(std::size_t(buckets), 0);
    }
    for (const ChannelChange& change : changes) {
        if (change.channel < 0 || change.channel >= 16 || change.timeMs < fromMs ||
            change.timeMs >= toMs) {
            continue;
        }
        const std::size_t channel = std::size_t(change.channel);
        Lane& lane = result[channel];
        const std::int64_t offset = change.timeMs - fromMs;
        // Multiplying before the integer division keeps the precision: with a span of 1000 and 4
        // buckets, offset 600 gives 2400 / 1000 = bucket 2.
        const std::int64_t bucket = std::min<std::int64_t>(buckets - 1, offset * buckets / span);
        ++lane.counts[std::size_t(bucket)];
        // Changes to 1, 0 and 1 at offsets 10, 20 and 30 of one bucket show the three branches: 10
        // is added, 20 is added, then 30 replaces 20. The initial -1 matches no bucket, so a
        // channel's first change is added.
        if (lastBucket[channel] != bucket) {
            lane.changes.emplace_back(offset, change.state);
            lastBucket[channel] = bucket;
            lastIsFirst[channel] = true;
        } else if (lastIsFirst[channel]) {
            lane.changes.emplace_back(offset, change.state);
            lastIsFirst[channel] = false;
        } else {
            lane.changes.back() = {offset, change.state};
        }
    }
    return result;
}

// Each change becomes a pair of milliseconds after fromMs and state, so a reader needs "from" to
// get back to absolute times.
QByteArray lanesJson(const std::vector<Lane>& lanes, const QString& zoneName, std::int64_t fromMs,
                     std::int64_t toMs, const QTimeZone& zone) {
    QByteArray json = rangeHead(zoneName, fromMs, toMs, zone) + ",\"lanes\":[";
    for (const Lane& lane : lanes) {
        json += (lane.channel == lanes.front().channel ? "{" : ",{") + QByteArray("\"channel\":") +
                QByteArray::number(lane.channel) + ",\"initial\":" +
                (lane.initial ? QByteArray::number(*lane.initial) : QByteArray("null")) +
                ",\"changes\":[";
        for (std::size_t i = 0; i < lane.changes.size(); ++i) {
            json += (i == 0 ? "[" : ",[") + QByteArray::number(qlonglong(lane.changes[i].first)) +
                    ',' + QByteArray::number(lane.changes[i].second) + ']';
        }
        json += "],\"counts\":[";
        for (std::size_t i = 0; i < lane.counts.size(); ++i) {
            json += (i == 0 ? "" : ",") + QByteArray::number(qlonglong(lane.counts[i]));
        }
        json += "]}";
    }
    return json + "]}";
}

}  // namespace history_format
