/*
 * Pins the exact text that the payload builders write and the exact topics and values that the
 * command parsers accept. Numbering plus an event goes into eventPayload, and a word or a link
 * state into wordPayload and linkPayload; each result is compared as a whole string, so a changed
 * member order, spacing or escape fails as surely as a wrong value. In the other direction a topic
 * and its prefix go through commandTopic or alarmCommandTopic, and a payload through commandValue,
 * with nullopt for what is no command. The tests share only a constant time and can run in any
 * order.
 */
#include "plantlink/plant_payloads.h"

#include <gtest/gtest.h>

namespace {

using namespace plant_payloads;

// 1797606651123 ms is 2026-12-18T15:10:51.123Z, the text expected below. The odd milliseconds show
// that the fraction is kept, and UTC keeps the result independent of the machine's time zone.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1797606651123, Qt::UTC);

TEST(PlantPayloadsTest, Payloads) {
    const QString stream = QStringLiteral("0123456789abcdef");
    // Channel 0 is a value, not an absence, so it must be written. An empty `by` is still written,
    // as null, while an unset new_stream, dropped or count leaves no member behind.
    EXPECT_EQ(
        eventPayload({123, stream},
                     {EventKind::Change, QStringLiteral("Pump 1 running"), kTime, 0, 1, {}, {}}),
        R"({"seq":123,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
        R"("text":"Pump 1 running","kind":"change","channel":0,"state":1,"by":null})");
    EXPECT_EQ(
        eventPayload(
            {7, stream, true, 3},
            {EventKind::Failure, QStringLiteral("say \"hi\"\r\n\t\\\x01Ä"), kTime, {}, {}, {}, {}}),
        R"({"seq":7,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
        R"("text":"say \"hi\"\r\n\t\\\u0001Ä","kind":"failure","by":null,"dropped":3,)"
        R"("new_stream":true})");
    EXPECT_EQ(eventPayload({8, stream}, {EventKind::Manual,
                                         QStringLiteral("Flush On"),
                                         kTime,
                                         12,
                                         1,
                                         QStringLiteral("plant link alice"),
                                         {}}),
              R"({"seq":8,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
              R"("text":"Flush On","kind":"manual","channel":12,"state":1,)"
              R"("by":"plant link alice"})");
    EXPECT_EQ(
        eventPayload({9, stream}, {EventKind::Loss, QStringLiteral("lost"), kTime, {}, {}, {}, 4}),
        R"({"seq":9,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
        R"("text":"lost","kind":"loss","by":null,"count":4})");
    // A loss of the numbering, and one of what waited in memory when the station ended; the
    // members a subscriber already reads stay as they were.
    EXPECT_EQ(
        eventPayload({1001, stream, true}, {EventKind::Loss,
                                            QStringLiteral("left"),
                                            kTime,
                                            {},
                                            {},
                                            {},
                                            {},
                                            LossDetail{QStringLiteral("fedcba9876543210"), 1000}}),
        R"({"seq":1001,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
        R"("text":"left","kind":"loss","by":null,"previous_stream":"fedcba9876543210",)"
        R"("previous_seq":1000,"new_stream":true})");
    // The reverse of the case above: an empty previous stream drops previous_stream and
    // previous_seq together, so the 0 passed here never shows up as a seq.
    EXPECT_EQ(eventPayload({1002, stream},
                           {EventKind::Loss,
                            QStringLiteral("died"),
                            kTime,
                            {},
                            {},
                            {},
                            12,
                            LossDetail{{}, 0, QStringLiteral("fedcba9876543210"), 488, kTime}}),
              R"({"seq":1002,"stream":"0123456789abcdef","time":"2026-12-18T15:10:51.123Z",)"
              R"("text":"died","kind":"loss","by":null,"count":12,)"
              R"("lost_stream":"fedcba9876543210","lost_after_seq":488,)"
              R"("lost_since":"2026-12-18T15:10:51.123Z"})");
    // The word is padded to four upper-case hex digits: 0xF3 becomes "00F3".
    EXPECT_EQ(wordPayload(0x00F3, kTime, WordQuality::Good),
              R"({"word":"00F3","time":"2026-12-18T15:10:51.123Z","quality":"good"})");
    EXPECT_EQ(wordPayload(0xABCD, kTime, WordQuality::Stale),
              R"({"word":"ABCD","time":"2026-12-18T15:10:51.123Z","quality":"stale"})");
    // No word gives null, not "0000", which would read as sixteen inputs that are off.
    EXPECT_EQ(wordPayload(std::nullopt, kTime, WordQuality::Unknown),
              R"({"word":null,"time":"2026-12-18T15:10:51.123Z","quality":"unknown"})");
    EXPECT_EQ(linkPayload(true, {}), R"({"ok":true})");
    EXPECT_EQ(linkPayload(false, QStringLiteral("COM1 module 01: no reply within 200 ms")),
              R"({"ok":false,"text":"COM1 module 01: no reply within 200 ms"})");
}

TEST(PlantPayloadsTest, Commands) {
    const QString prefix = QStringLiteral("quorvanta/P");
    const QString anonymous = QStringLiteral("plant link");
    const QString alice = QStringLiteral("plant link alice");
    // An empty optional marks a topic that must be refused. Channels run from 0 to 15 in one
    // spelling each, so 07 fails although 7 is in range. The user must be exactly one non-empty
    // topic level, and PP shows that the prefix has to end at a slash.
    const std::pair<const char*, std::optional<CommandTopic>> topics[] = {
        {"quorvanta/P/do/0/set", CommandTopic{0, anonymous}},
        {"quorvanta/P/do/15/set", CommandTopic{15, anonymous}},
        {"quorvanta/P/op/alice/do/12/set", CommandTopic{12, alice}},
        {"quorvanta/P/do/16/set", {}},
        {"quorvanta/P/do/-1/set", {}},
        {"quorvanta/P/do/07/set", {}},
        {"quorvanta/P/do//set", {}},
        {"quorvanta/P/do/1", {}},
        {"quorvanta/Q/do/1/set", {}},
        {"quorvanta/P/op//do/1/set", {}},
        {"quorvanta/P/op/alice/do/16/set", {}},
        {"quorvanta/P/op/alice/bob/do/1/set", {}},
        {"quorvanta/PP/do/1/set", {}},
    };
    for (const auto& [topic, command] : topics) {
        EXPECT_EQ(commandTopic(prefix, QString::fromLatin1(topic)), command) << topic;
    }
    EXPECT_EQ(commandValue("1"), true);
    // An empty optional does not equal false, so this also proves that "0" is accepted as a
    // command and not refused.
    EXPECT_EQ(commandValue("0"), false);
    // Only the exact single byte counts: nothing is trimmed ("1 ") or parsed as a number ("01").
    for (const QByteArray bad : {"", "on", "1 ", "01", "true"}) {
        EXPECT_EQ(commandValue(bad), std::nullopt) << bad.constData();
    }
}

TEST(PlantPayloadsTest, AlarmCommandTopics) {
    const QString prefix = QStringLiteral("quorvanta/P");
    // The user and channel rules are those of the output commands, here with the action as part of
    // the result. The do/3/set row keeps the two parsers apart: an output command must not be
    // taken for an alarm command.
    const std::pair<const char*, std::optional<AlarmCommandTopic>> topics[] = {
        {"quorvanta/P/alarm/14/ack", AlarmCommandTopic{14, "ack", "plant link"}},
        {"quorvanta/P/alarm/0/shelve", AlarmCommandTopic{0, "shelve", "plant link"}},
        {"quorvanta/P/op/alice/alarm/3/ack", AlarmCommandTopic{3, "ack", "plant link alice"}},
        {"quorvanta/P/op//alarm/3/ack", {}},
        {"quorvanta/P/op/a/b/alarm/3/ack", {}},
        {"quorvanta/P/alarm/16/ack", {}},
        {"quorvanta/P/alarm/03/ack", {}},
        {"quorvanta/P/alarm/3/unshelve", {}},
        {"quorvanta/P/alarm/3", {}},
        {"quorvanta/P/do/3/set", {}},
        {"quorvanta/Q/alarm/3/ack", {}},
    };
    for (const auto& [topic, command] : topics) {
        EXPECT_EQ(alarmCommandTopic(prefix, QString::fromLatin1(topic)), command) << topic;
    }
}

}  // namespace
