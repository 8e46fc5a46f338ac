/*
 * Tests the alarm board's states, repeating sounds, summary and shelvings, together with the texts
 * and payloads made from them. No test waits: each call is handed an AlarmTime built by at(), so
 * hours pass at once and results are exact. The first test walks a table of starting state and
 * event, on a new board for each row; the others play out one longer scenario or check the text
 * conversions. A step's optional AlarmChange tells whether the board changed, and the payload
 * helpers turn it into what is compared.
 */
#include "alarms/alarm_board.h"
#include "alarms/alarm_payloads.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// In UTC, so the times in the expected payloads do not depend on the machine's time zone: the
// event two hours later reads 17:00, and a one-hour shelving made then ends at 18:00.
const QDateTime kStart =
    QDateTime::fromString(QStringLiteral("2026-12-18T15:00:00.000Z"), Qt::ISODateWithMs);
// A steady clock's zero has no calendar meaning, so any fixed point serves.
const std::chrono::steady_clock::time_point kSteadyStart{hours(1000)};

// Moves the wall clock and the steady clock by the same offset, so the two agree in every test:
// at(hours(2)) is 17:00 UTC and 1002 h on the steady clock.
AlarmTime at(seconds offset) {
    return {kStart.addSecs(offset.count()), kSteadyStart + offset};
}

// Channel 14: an alarm when its input is 1, priority 1, its sound again every 10 s.
constexpr int kChannel = 14;
// The fields are channel, the input value that means alarm, priority, and seconds between repeats,
// 0 for none. The boards of the other tests are written in the same order.
const AlarmSettings kLevelHigh{{{kChannel, 1, 1, 10}}};
const QString kText = QStringLiteral("Tank level HIGH");

using Step = std::function<std::optional<AlarmChange>(AlarmBoard&, const AlarmTime&)>;

const Step kAlarmInput = [](AlarmBoard& board, const AlarmTime& now) {
    return board.input(kChannel, 1, now);
};
const Step kNormalInput = [](AlarmBoard& board, const AlarmTime& now) {
    return board.input(kChannel, 0, now);
};
const Step kAcknowledge = [](AlarmBoard& board, const AlarmTime& now) {
    return board.acknowledge(kChannel, QStringLiteral("window"), now);
};
const Step kShelve1h = [](AlarmBoard& board, const AlarmTime& now) {
    return board.shelve(kChannel, hours(1), QStringLiteral("plant link alice"), now);
};
// Shelving for zero seconds ends a shelving, as the table's "shelve 0 s" row shows; unlike
// kUnshelve it names the plant link as the one who did it.
const Step kShelve0 = [](AlarmBoard& board, const AlarmTime& now) {
    return board.shelve(kChannel, seconds(0), QStringLiteral("plant link alice"), now);
};
const Step kUnshelve = [](AlarmBoard& board, const AlarmTime& now) {
    return board.unshelve(kChannel, QStringLiteral("window"), now);
};
// expireShelvings() reports a list of changes, but this board has one channel, so the first is the
// only one. An empty list becomes nullopt, like a step that changed nothing.
const Step kShelvingRunsOut = [](AlarmBoard& board, const AlarmTime& now) {
    const std::vector<AlarmChange> changes = board.expireShelvings(now);
    return changes.empty() ? std::nullopt : std::optional<AlarmChange>(changes.front());
};

// The states, each reached from the start by its steps, all taken at the start time.
struct Reached {
    const char* name;
    std::vector<Step> steps;
};
// The paths go through the board's own calls instead of setting a state directly, so each starting
// state is one the board can really reach.
const Reached kNormal{"normal", {kNormalInput}};
const Reached kUnacked{"unacked", {kAlarmInput}};
const Reached kAcked{"acked", {kAlarmInput, kAcknowledge}};
const Reached kRtnUnacked{"rtn-unacked", {kAlarmInput, kNormalInput}};
// Its hour ends at 16:00, yet at the event at 17:00 the board still counts it as shelved. The time
// passing is not enough: the rows show it leaving that state through expireShelvings(), an
// unshelve or a shelving of 0 s.
const Reached kShelvedActive{"shelved, input in alarm", {kAlarmInput, kShelve1h}};
const Reached kShelvedNormal{"shelved, input normal", {kNormalInput, kShelve1h}};

struct Case {
    Reached from;
    const char* event;
    Step step;
    AlarmState state;
    bool repeats;  // its sound plays again 10 s later
    // The expected entry text; empty both when nothing changed and when a change has no entry,
    // such as a new alarm. The message tells these two apart.
    const char* entry;
    const char* message;  // P/alarm/N; null when nothing is published
};

// Every event comes two hours after the start: a shelving made at the start has run out.

TEST(AlarmBoardTest, StateEventTable) {
    // In the messages, "since" is 17:00 where the event set the state anew, a repeated shelving
    // included. It stays 15:00 where a shelved alarm only takes note of its input.
    const Case cases[] = {
        {kNormal, "alarm input", kAlarmInput, AlarmState::Unacked, true, "",
         R"({"state":"unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
        {kNormal, "normal input", kNormalInput, AlarmState::Normal, false, "", nullptr},
        {kNormal, "acknowledge", kAcknowledge, AlarmState::Normal, false, "", nullptr},
        {kNormal, "shelve 1 h", kShelve1h, AlarmState::Shelved, false,
         "Tank level HIGH: alarm shelved for 1 h (by plant link alice)",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T18:00:00.000Z"})"},
        {kNormal, "unshelve", kUnshelve, AlarmState::Normal, false, "", nullptr},

        {kUnacked, "alarm input", kAlarmInput, AlarmState::Unacked, true, "", nullptr},
        {kUnacked, "normal input", kNormalInput, AlarmState::RtnUnacked, false, "",
         R"({"state":"rtn-unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
        {kUnacked, "acknowledge", kAcknowledge, AlarmState::Acked, false,
         "Tank level HIGH: alarm acknowledged (by window)",
         R"({"state":"acked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"window","shelved_until":null})"},
        {kUnacked, "shelve 1 h", kShelve1h, AlarmState::Shelved, false,
         "Tank level HIGH: alarm shelved for 1 h (by plant link alice)",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T18:00:00.000Z"})"},
        {kUnacked, "shelving time passes", kShelvingRunsOut, AlarmState::Unacked, true, "",
         nullptr},

        {kAcked, "alarm input", kAlarmInput, AlarmState::Acked, false, "", nullptr},
        {kAcked, "normal input", kNormalInput, AlarmState::Normal, false, "",
         R"({"state":"normal","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
        {kAcked, "acknowledge", kAcknowledge, AlarmState::Acked, false, "", nullptr},
        {kAcked, "shelve 1 h", kShelve1h, AlarmState::Shelved, false,
         "Tank level HIGH: alarm shelved for 1 h (by plant link alice)",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T18:00:00.000Z"})"},

        {kRtnUnacked, "alarm input", kAlarmInput, AlarmState::Unacked, true, "",
         R"({"state":"unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
        {kRtnUnacked, "normal input", kNormalInput, AlarmState::RtnUnacked, false, "", nullptr},
        {kRtnUnacked, "acknowledge", kAcknowledge, AlarmState::Normal, false,
         "Tank level HIGH: alarm acknowledged (by window)",
         R"({"state":"normal","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"window","shelved_until":null})"},
        {kRtnUnacked, "unshelve", kUnshelve, AlarmState::RtnUnacked, false, "", nullptr},

        // Shelved, the input's changes are noted but change nothing that is shown.
        {kShelvedActive, "normal input", kNormalInput, AlarmState::Shelved, false, "",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T15:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T16:00:00.000Z"})"},
        {kShelvedActive, "acknowledge", kAcknowledge, AlarmState::Shelved, false, "", nullptr},
        {kShelvedActive, "shelve 1 h again", kShelve1h, AlarmState::Shelved, false,
         "Tank level HIGH: alarm shelved for 1 h (by plant link alice)",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T18:00:00.000Z"})"},
        {kShelvedActive, "shelve 0 s", kShelve0, AlarmState::Unacked, true,
         "Tank level HIGH: alarm unshelved (by plant link alice)",
         R"({"state":"unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"plant link alice","shelved_until":null})"},
        {kShelvedActive, "unshelve", kUnshelve, AlarmState::Unacked, true,
         "Tank level HIGH: alarm unshelved (by window)",
         R"({"state":"unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"window","shelved_until":null})"},
        {kShelvedActive, "shelving time passes", kShelvingRunsOut, AlarmState::Unacked, true,
         "Tank level HIGH: alarm unshelved",
         R"({"state":"unacked","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
        {kShelvedNormal, "alarm input", kAlarmInput, AlarmState::Shelved, false, "",
         R"({"state":"shelved","priority":1,"since":"2026-12-18T15:00:00.000Z","by":"plant link alice","shelved_until":"2026-12-18T16:00:00.000Z"})"},
        {kShelvedNormal, "unshelve", kUnshelve, AlarmState::Normal, false,
         "Tank level HIGH: alarm unshelved (by window)",
         R"({"state":"normal","priority":1,"since":"2026-12-18T17:00:00.000Z","by":"window","shelved_until":null})"},
        {kShelvedNormal, "shelving time passes", kShelvingRunsOut, AlarmState::Normal, false,
         "Tank level HIGH: alarm unshelved",
         R"({"state":"normal","priority":1,"since":"2026-12-18T17:00:00.000Z","by":null,"shelved_until":null})"},
    };
    const AlarmTime eventTime = at(hours(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from.name) + " x " + c.event);
        // A new board for each row, so no row depends on the ones before it.
        AlarmBoard board(kLevelHigh);
        for (const Step& step : c.from.steps) {
            step(board, at(seconds(0)));
        }
        // Repeats due before the event are taken: the table shows what the event leaves.
        board.takeRepeatDue(eventTime);
        const std::optional<AlarmChange> change = c.step(board, eventTime);
        const AlarmStatus& alarm = *board.status(kChannel);
        // Compared by name, so that a failure prints the states in words.
        EXPECT_EQ(alarmStateName(alarm.state), alarmStateName(c.state));
        EXPECT_EQ(change ? alarm_payloads::entryText(kText, *change) : QString(),
                  QString::fromUtf8(c.entry));
        // A null message becomes an empty array, which no JSON payload equals, so such a row also
        // proves that the step reported no change.
        EXPECT_EQ(change ? alarm_payloads::alarmPayload(alarm) : QByteArray(),
                  QByteArray(c.message));
        // No repeat due gives nullopt, which never equals the channel. An alarm raised at the
        // event is due exactly 10 s later; one that was already unacked had its overdue repeat
        // taken at the event and is due again after the same 10 s.
        EXPECT_EQ(board.takeRepeatDue(at(hours(2) + seconds(10))) == kChannel, c.repeats);
    }
}

// Which alarm repeats: the highest priority, then the oldest; acknowledging it hands the repeats
// to the next; an alarm with no interval never repeats, and once none is unacked all is quiet.
TEST(AlarmBoardTest, RepeatsFollowPriorityThenAge) {
    // Channel 1 has the shortest interval but the lower priority, channels 2 and 3 differ only in
    // age, and channel 4 has no interval.
    AlarmBoard board({{{1, 1, 2, 5}, {2, 1, 1, 10}, {3, 1, 1, 10}, {4, 1, 1, 0}}});
    for (const int channel : {1, 2, 3, 4}) {
        board.input(channel, 0, at(seconds(0)));
    }
    board.input(4, 1, at(seconds(1)));  // priority 1 but no repeats
    board.input(1, 1, at(seconds(2)));  // priority 2
    board.input(3, 1, at(seconds(3)));  // priority 1, older than channel 2
    board.input(2, 1, at(seconds(4)));
    std::vector<std::pair<int, int>> played;  // (second, channel)
    for (int second = 4; second <= 40; ++second) {
        // Acknowledging comes before the question for repeats within the same second, so a
        // hand-over shows at once, and at second 30 channel 2 is silenced just as its next repeat
        // falls due.
        if (second == 20) {
            board.acknowledge(3, QStringLiteral("window"), at(seconds(second)));
        }
        if (second == 30) {
            board.acknowledge(2, QStringLiteral("window"), at(seconds(second)));
            board.acknowledge(1, QStringLiteral("window"), at(seconds(second)));
        }
        if (const std::optional<int> channel = board.takeRepeatDue(at(seconds(second)))) {
            played.emplace_back(second, *channel);
        }
    }
    // Channel 3, raised at 3, plays at 13. Its next turn would be 23, but it is acknowledged at
    // 20, where channel 2, raised at 4 and due since 14, plays at once. Its next turn is 30, when
    // it is acknowledged too. Channel 1 would have been due at 7 but waits behind priority 1
    // throughout, and channel 4, though the oldest of that priority, neither plays nor holds the
    // others up.
    const std::vector<std::pair<int, int>> expected{{13, 3}, {20, 2}};
    EXPECT_EQ(played, expected);
}

TEST(AlarmBoardTest, SummaryAndHeadline) {
    AlarmBoard board({{{1, 1, 2, 0}, {2, 0, 1, 0}, {3, 1, 1, 0}, {4, 1, 3, 0}, {5, 1, 1, 0}}});
    board.input(1, 1, at(seconds(1)));                               // unacked, priority 2
    board.input(2, 0, at(seconds(2)));                               // unacked (alarm when 0)
    board.input(3, 1, at(seconds(3)));                               // unacked, priority 1
    board.input(3, 0, at(seconds(4)));                               // ... rtn-unacked
    board.input(4, 1, at(seconds(5)));                               // acked
    board.acknowledge(4, QStringLiteral("window"), at(seconds(6)));  //
    board.input(5, 1, at(seconds(7)));                               // shelved while active
    board.shelve(5, hours(1), QStringLiteral("window"), at(seconds(8)));
    // Unacked are 1, 2 and 3, the last although its input is back to normal. Active are 1, 2 and
    // 4, since an acknowledged alarm still stands. Channel 5 counts as shelved alone, although its
    // input is in alarm.
    EXPECT_EQ(board.summary(), (AlarmSummary{3, 3, 1}));
    EXPECT_EQ(alarm_payloads::summaryPayload(board.summary()),
              QByteArray(R"({"unacked":3,"active":3,"shelved":1})"));
    EXPECT_EQ(board.headlineAlarm(), 3);  // the newest of priority 1
    board.acknowledge(3, QStringLiteral("window"), at(seconds(9)));
    EXPECT_EQ(board.headlineAlarm(), 2);
    board.acknowledge(2, QStringLiteral("window"), at(seconds(9)));
    board.acknowledge(1, QStringLiteral("window"), at(seconds(9)));
    // Channel 4 is still active but acknowledged, and channel 5 has priority 1 but is shelved:
    // neither makes a headline.
    EXPECT_EQ(board.headlineAlarm(), std::nullopt);
    EXPECT_FALSE(board.input(6, 1, at(seconds(9))).has_value());  // no alarm channel
}

// A restart takes up the shelvings its folder keeps, unless their time has passed; acks are
// not kept, so an alarm input found standing is unacked.
TEST(AlarmBoardTest, ShelvingsSurviveARestart) {
    // Each channel plays one case: 1 has a shelving that outlasts the restart, 2 one that ends
    // before it, and 3 an acknowledgement.
    AlarmBoard before({{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}});
    before.input(1, 1, at(seconds(0)));
    before.shelve(1, hours(8), QStringLiteral("plant link bob"), at(seconds(0)));
    before.shelve(2, seconds(30), QStringLiteral("window"), at(seconds(0)));
    before.input(3, 1, at(seconds(0)));
    before.acknowledge(3, QStringLiteral("window"), at(seconds(0)));
    // Goes through the file's text and back, so writer and reader are checked against each other.
    // Channel 3 is missing from the result because only shelvings are written.
    const std::vector<alarm_payloads::KeptShelving> kept =
        alarm_payloads::readShelvingFile(alarm_payloads::shelvingFileText(before.alarms()));
    const std::vector<alarm_payloads::KeptShelving> expected{
        {1, kStart.addSecs(8 * 3600), QStringLiteral("plant link bob")},
        {2, kStart.addSecs(30), QStringLiteral("window")}};
    EXPECT_EQ(kept, expected);

    AlarmBoard after({{{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}});
    // The restart comes at second 60, past channel 2's end at second 30, so that shelving is not
    // taken up. Restoring goes before the first inputs, so channel 1 is already shelved when its
    // alarm input arrives.
    for (const alarm_payloads::KeptShelving& shelving : kept) {
        after.restoreShelving(shelving.channel, shelving.until, shelving.by, at(seconds(60)));
    }
    for (const int channel : {1, 2, 3}) {
        after.input(channel, 1, at(seconds(60)));
    }
    EXPECT_EQ(after.status(1)->state, AlarmState::Shelved);
    EXPECT_EQ(after.status(1)->shelvedUntil, kStart.addSecs(8 * 3600));
    EXPECT_EQ(after.status(1)->by, QStringLiteral("plant link bob"));
    EXPECT_EQ(after.status(2)->state, AlarmState::Unacked);
    EXPECT_EQ(after.status(3)->state, AlarmState::Unacked);

    // Empty text, text that is no JSON, an entry without its end time, an object in place of the
    // list, and a channel that is no number: each reads as no shelvings.
    for (const char* damaged : {"", "not json", R"([{"channel":1}])", R"({"channel":1})",
                                R"([{"channel":"x","until":"2026-12-18T15:00:00.000Z"}])"}) {
        EXPECT_TRUE(alarm_payloads::readShelvingFile(damaged).empty()) << damaged;
    }
    EXPECT_TRUE(
        alarm_payloads::readShelvingFile(QByteArray(alarm_payloads::kMaxShelvingFileBytes + 1, ' '))
            .empty());
}

TEST(AlarmBoardTest, ShelvingPayloadsAndTexts) {
    // The longest shelving is 744 h, or 31 days: 2678400 s passes and one second more is refused.
    // Zero is valid, as it unshelves. A sign, a fraction, a leading space, a unit or too large a
    // number gives nullopt.
    const std::pair<const char*, std::optional<seconds>> payloads[] = {
        {"2", seconds(2)},  {"0", seconds(0)},
        {"3600", hours(1)}, {"2678400", hours(744)},
        {"2678401", {}},    {"", {}},
        {"-5", {}},         {"1.5", {}},
        {" 60", {}},        {"99999999999999", {}},
        {"1h", {}},
    };
    for (const auto& [payload, expected] : payloads) {
        EXPECT_EQ(alarm_payloads::shelvingSeconds(payload), expected) << payload;
    }
    // The text uses the largest of the units h, min and s that divides the time evenly: 5400 s is
    // no whole number of hours, so it reads 90 min, and a full day stays 24 h.
    EXPECT_EQ(alarm_payloads::durationText(hours(24)), QStringLiteral("24 h"));
    EXPECT_EQ(alarm_payloads::durationText(seconds(90 * 60)), QStringLiteral("90 min"));
    EXPECT_EQ(alarm_payloads::durationText(seconds(2)), QStringLiteral("2 s"));
}

}  // namespace
