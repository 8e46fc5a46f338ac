/*
 * Puts JSON requests to one store of 3,000 events and reads the JSON replies. The events are
 * written once and the store stays open, so the cases share it and none of them changes it. Good
 * requests are checked by their first rows, the number of rows and whether more is left, bad ones
 * by their error text. Lanes and a request that is too long are tried after the table.
 */
#include "history/history_query.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// One second before the zone's offset changes, so seq 1 is the last event at -05:00 and seq 2, at
// 07:00:00Z, the first at -04:00.
constexpr std::int64_t kStart = 1772953199000;  // 2026-03-08T06:59:59Z
const QString kStream = QStringLiteral("00c0ffee00c0ffee");

TEST(HistoryQueryTest, RangesSeqRangesLanesAndMistakesEachInOneSmallReply) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Plant.history"));
    std::vector<HistoryEvent> events = sampleEvents(3000, kStart);  // one a second, channels 0..2
    // The padding makes the rows long enough for the limit on bytes to end a reply before the
    // 3,000 rows run out.
    for (HistoryEvent& event : events) {
        event.text += QString(60, QLatin1Char('.'));
    }
    writeEvents(path, events);
    std::unique_ptr<HistoryStore> store = openStore(path);
    // The third value is one second after the last event, which lies at kStart + 2999 s.
    const history_query::Context context{QTimeZone("America/New_York"),
                                         QStringLiteral("America/New_York"), kStart + 3000 * 1000,
                                         kStream};
    // The first range, 01:59:59 to 03:00:05 on the local clock, is six seconds long and holds seq
    // 1 to 6; seq 7 falls on its end and is out. With seq bounds it is otherwise: after_seq 10
    // leaves 10 out, until_seq 13 takes 13 in. A stream the store does not know gives no rows, not
    // an error.
    const struct {
        const char* request;
        std::vector<std::int64_t> firstSeqs;  // the first rows' seqs expected
        std::optional<qsizetype> rows;        // how many, when it is known
        bool more;
        const char* error = nullptr;
    } cases[] = {
        {R"({"from":"2026-03-08T01:59:59","to":"2026-03-08T03:00:05"})",
         {1, 2, 3, 4, 5, 6},
         6,
         false},
        {R"({"from":"2026-03-08T07:00:00Z","limit":3})", {2, 3, 4}, 3, true},
        {R"({"from":"2026-03-08T07:00:00Z","channels":[1],"limit":3})", {2, 5, 8}, 3, true},
        // 3,000 rows asked for: as many as 32 KiB hold.
        {R"({"limit":3000})", {1, 2}, std::nullopt, true},
        {R"({"after_seq":10,"until_seq":13})", {11, 12, 13}, 3, false},
        {R"({"stream":"00c0ffee00c0ffee","after_seq":2998})", {2999, 3000}, 2, false},
        {R"({"stream":"another","after_seq":0})", {}, 0, false},
        {"[1,2]", {}, std::nullopt, false, "the query is not a JSON object"},
        {"{\"from\":\"tuesday\"}", {}, std::nullopt, false, "\"from\" is not an ISO 8601 time"},
        {R"({"limit":0})",
         {},
         std::nullopt,
         false,
         "\"limit\" is not a whole number from 1 to 10000"},
        {R"({"channels":[16]})", {}, std::nullopt, false, "\"channels\" is not a list"},
        {R"({"lanes":true,"buckets":2001})", {}, std::nullopt, false, "\"buckets\" is not"},
        {R"({"from":"2026-03-09","to":"2026-03-08"})",
         {},
         std::nullopt,
         false,
         "\"from\" is after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const QByteArray reply = history_query::answer(*store, c.request, context);
        // Holds for errors as well as rows.
        EXPECT_LE(reply.size(), history_query::kMaxReplyBytes);
        const QJsonObject object = QJsonDocument::fromJson(reply).object();
        // A reply cut off to fit the limit would not parse and would give an empty object here.
        ASSERT_FALSE(object.isEmpty()) << reply.left(300).toStdString();
        SCOPED_TRACE(reply.left(300).toStdString());
        if (c.error) {
            EXPECT_TRUE(object.value(u"error").toString().contains(QLatin1String(c.error)))
                << reply.toStdString();
            continue;
        }
        EXPECT_EQ(object.value(u"zone").toString(), QStringLiteral("America/New_York"));
        // All 16 channels have a place, whichever channels were asked for.
        EXPECT_EQ(object.value(u"initial").toArray().size(), 16);
        const QJsonArray rows = object.value(u"rows").toArray();
        if (c.rows) {
            EXPECT_EQ(rows.size(), *c.rows);
        } else {
            // How many rows fit depends on their length in JSON, so the test asks just for a
            // well-filled reply.
            EXPECT_GT(rows.size(), 100);
            EXPECT_LT(reply.size() + 400, history_query::kMaxReplyBytes * 2);
        }
        // Stops at the shorter of the two, so a reply with too few rows fails on the count above
        // without reading past its end.
        for (std::size_t i = 0; i < c.firstSeqs.size() && qsizetype(i) < rows.size(); ++i) {
            EXPECT_EQ(rows[qsizetype(i)].toObject().value(u"seq").toInteger(), c.firstSeqs[i]);
        }
        EXPECT_EQ(object.value(u"more").toBool(), c.more);
    }

    // One byte over the limit and no JSON at all: the complaint must be about the length, so that
    // is checked first.
    const QByteArray request(history_query::kMaxRequestBytes + 1, ' ');
    EXPECT_TRUE(history_query::answer(*store, request, context).contains("longer than"));

    const QJsonObject lanes =
        QJsonDocument::fromJson(
            history_query::answer(
                *store,
                R"({"lanes":true,"from":"2026-03-08T07:00:00Z","to":"2026-03-08T07:00:30Z","buckets":3})",
                context))
            .object();
    const QJsonArray channels = lanes.value(u"lanes").toArray();
    ASSERT_EQ(channels.size(), 16);
    // Three buckets of ten seconds hold the events with index 1 to 10, 11 to 20 and 21 to 30.
    // Channel 1 has those with index % 3 == 1: 1, 4, 7 and 10 in the first, then three in each of
    // the others. Its first event falls on the start of the range, so it has no state before it;
    // channel 0 was switched on a second earlier.
    const QJsonObject lane = channels[1].toObject();
    EXPECT_TRUE(lane.value(u"initial").isNull());
    EXPECT_EQ(channels[0].toObject().value(u"initial").toInt(), 1);
    EXPECT_EQ(lane.value(u"counts").toArray(), (QJsonArray{4, 3, 3}));
}

}  // namespace
