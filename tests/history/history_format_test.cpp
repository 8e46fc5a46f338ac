/*
 * Checks the pure functions that turn events and channel changes into text and figures, with no
 * file or store involved. Times and CSV lines run through tables of inputs and expected text, all
 * in one zone on the day its offset changes. The summary and the lanes start from a map of channel
 * states before the range, walk a list of changes in time order and are compared with sums done by
 * hand.
 */
#include "history/history_format.h"

#include <gtest/gtest.h>

namespace {

using history_format::ChannelStates;

// On 2026-03-08 this zone goes from -05:00 to -04:00 at 07:00Z and the local hour from 02:00 to
// 03:00 does not exist.
const QTimeZone kNewYork("America/New_York");

TEST(HistoryFormatTest, TimesAreReadInTheStationsZoneUnlessTheyNameAnOffset) {
    // Without an offset the zone's own for that moment applies: 01:30 is 06:30Z but 03:30 is
    // 07:30Z, two hours on the clock and one in fact. A date alone is its local midnight. No value
    // means the text must be refused.
    const struct {
        const char* text;
        std::optional<const char*> utc;
    } cases[] = {
        {"2026-03-08", "2026-03-08T05:00:00.000Z"},
        {"2026-03-08T01:30", "2026-03-08T06:30:00.000Z"},
        {"2026-03-08T03:30:00", "2026-03-08T07:30:00.000Z"},  // after the change: EDT
        {"2026-03-08 03:30:00.25", "2026-03-08T07:30:00.250Z"},
        {"2026-03-08T03:30:00Z", "2026-03-08T03:30:00.000Z"},
        {"2026-03-08T03:30:00+01:00", "2026-03-08T02:30:00.000Z"},
        {"2026-03-08T03:30:00-0230", "2026-03-08T06:00:00.000Z"},
        {"2026-02-30", std::nullopt},
        {"2026-03-08T25:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"2026-03-08T03:30:00+25:00", std::nullopt},
        {"2026-03-08T03:30:00.0000000000000000000000000000000000000000000000000000000000",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::int64_t> ms =
            history_format::parseTime(QString::fromLatin1(c.text), kNewYork);
        // Once both sides agree on having a value, c.utc can be dereferenced below whenever ms is
        // set.
        ASSERT_EQ(ms.has_value(), c.utc.has_value());
        if (ms) {
            EXPECT_EQ(history_format::utcTime(*ms), QLatin1String(*c.utc));
        }
    }
}

// A comma, a quote or a line break calls for quotes, and a quote inside is doubled; leading spaces
// and Cyrillic do not.
TEST(HistoryFormatTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"  Pump 1 running", "  Pump 1 running"},   {"Flow, high", "\"Flow, high\""},
        {"Said \"stop\"", "\"Said \"\"stop\"\"\""}, {"two\r\nlines", "\"two\r\nlines\""},
        {"Насос включён", "Насос включён"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HistoryEvent event;
        event.stream = QStringLiteral("00c0ffee00c0ffee");
        event.seq = 7;
        event.timeMs = 1772953199000;  // 2026-03-08T01:59:59-05:00
        event.kind = QStringLiteral("manual");
        event.channel = 3;
        event.state = 1;
        event.text = QString::fromUtf8(c.text);
        event.by = QStringLiteral("plant link alice");
        EXPECT_EQ(history_format::csvLine(event, kNewYork),
                  "2026-03-08T01:59:59.000-05:00,2026-03-08T06:59:59.000Z,00c0ffee00c0ffee,7,"
                  "manual,3,1," +
                      QByteArray(c.field) + ",plant link alice\r\n");
    }
}

// Channel 0 is on for 0..1000 and again for 5000..10000, so 6000 ms with one start. Channel 2
// turns on from an unknown state at 2500: its 3500 ms count, but this is no start.
TEST(HistoryFormatTest, SummaryCountsFromEachChannelsStateAtTheStart) {
    ChannelStates initial;
    initial[0] = 1;  // running when the range begins
    initial[1] = 0;
    // channel 2 has no state before the range
    const std::vector<ChannelChange> changes{
        {1000, 0, 0}, {2000, 1, 1}, {2500, 2, 1}, {3000, 1, 1},  // a repeat is no change
        {4000, 1, 0}, {5000, 0, 1}, {6000, 2, 0},
    };
    const std::vector<history_format::ChannelSummary> summary =
        history_format::summarize(initial, changes, 0, 10000);
    // There is a row for each of the 16 channels, silent ones too, and the row's index is the
    // channel.
    ASSERT_EQ(summary.size(), 16u);
    const struct {
        int channel;
        std::int64_t onMs;
        std::int64_t starts;
        std::optional<std::int64_t> last;
    } expected[] = {
        {0, 1000 + 5000, 1, 5000},
        {1, 2000, 1, 4000},
        {2, 3500, 0, 6000},
        {3, 0, 0, std::nullopt},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.channel);
        const history_format::ChannelSummary& row = summary[std::size_t(e.channel)];
        EXPECT_EQ(row.onMs, e.onMs);
        EXPECT_EQ(row.starts, e.starts);
        EXPECT_EQ(row.lastChangeMs, e.last);
    }
}

// Four buckets over 400 ms are 100 ms wide. The five changes at 10..50 leave just those at 10 and
// 50, while the count still says 5; a lone change is kept once, not as first and last.
TEST(HistoryFormatTest, LanesKeepTheFirstAndLastChangeOfEachBucketAndCountThemAll) {
    ChannelStates initial;
    initial[4] = 0;
    std::vector<ChannelChange> changes;
    // Bucket 0 (0..99 ms): five changes; bucket 1: one; bucket 3: two.
    for (int i = 0; i < 5; ++i) {
        changes.push_back({10 + i * 10, 4, (i + 1) % 2});
    }
    changes.push_back({150, 4, 0});
    changes.push_back({310, 4, 1});
    changes.push_back({390, 4, 0});
    changes.push_back({400, 4, 1});  // at the end: outside [from, to)
    const std::vector<history_format::Lane> lanes =
        history_format::lanes(initial, changes, 0, 400, 4);
    const history_format::Lane& lane = lanes[4];
    EXPECT_EQ(lane.initial, 0);
    EXPECT_EQ(lane.counts, (std::vector<std::int64_t>{5, 1, 0, 2}));
    EXPECT_EQ(lane.changes, (std::vector<std::pair<std::int64_t, int>>{
                                {10, 1}, {50, 1}, {150, 0}, {310, 1}, {390, 0}}));
    // A channel missing from the initial states has none in its lane either, which is not the same
    // as being off.
    EXPECT_EQ(lanes[0].initial, std::nullopt);
    EXPECT_TRUE(lanes[0].changes.empty());
}

}  // namespace
