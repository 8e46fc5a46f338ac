/*
 * Pins the exact bytes the plant link publishes and the commands it accepts. One test compares
 * payload builders with literal JSON, so key order and spacing count as well as values. The other
 * feeds topics and bodies to the command parsers, where an empty optional means the message is no
 * command. Each call stands alone, with no broker, station or shared state.
 */
#include "plantlink/plant_payloads.h"

#include <gtest/gtest.h>

namespace {

using namespace plant_payloads;

// The count ends in 123 ms, which must come back as .123 before the Z: dropped milliseconds or
// local time would fail.
const QDateTime kTime = QDateTime::fromMSecsSinceEpoch(1797606651123, Qt::UTC);

TEST(PlantPayloadsTest, Payloads) {
    EXPECT_EQ(eventPayload(123, {EventKind::Change, QStringLiteral("Pump 1 running"), kTime, 0, 1}),
              R"({"seq":123,"time":"2026-12-18T15:10:51.123Z","text":"Pump 1 running",)"
              R"("kind":"change","channel":0,"state":1})");
    // Empty channel and state leave their keys out instead of writing null. Quotes and line ends
    // are escaped, while Ä stays as it is.
    EXPECT_EQ(
        eventPayload(7, {EventKind::Failure, QStringLiteral("say \"hi\"\r\nÄ"), kTime, {}, {}}),
        R"({"seq":7,"time":"2026-12-18T15:10:51.123Z","text":"say \"hi\"\r\nÄ",)"
        R"("kind":"failure"})");
    // The word is four hex digits with leading zeros kept, so 0xF3 gives 00F3.
    EXPECT_EQ(wordPayload(0x00F3, kTime, WordQuality::Good),
              R"({"word":"00F3","time":"2026-12-18T15:10:51.123Z","quality":"good"})");
    EXPECT_EQ(wordPayload(0xABCD, kTime, WordQuality::Stale),
              R"({"word":"ABCD","time":"2026-12-18T15:10:51.123Z","quality":"stale"})");
    // With no word read yet the key stays, holding null.
    EXPECT_EQ(wordPayload(std::nullopt, kTime, WordQuality::Unknown),
              R"({"word":null,"time":"2026-12-18T15:10:51.123Z","quality":"unknown"})");
    EXPECT_EQ(linkPayload(true, {}), R"({"ok":true})");
    EXPECT_EQ(linkPayload(false, QStringLiteral("COM1 module 01: no reply within 200 ms")),
              R"({"ok":false,"text":"COM1 module 01: no reply within 200 ms"})");
}

TEST(PlantPayloadsTest, Commands) {
    const QString prefix = QStringLiteral("quorvanta/P");
    // A channel is 0 to 15 in its plain spelling: 16 and -1 are out of range, and 07 is refused
    // although it reads as a number.
    const std::pair<const char*, std::optional<int>> topics[] = {
        {"quorvanta/P/do/0/set", 0},   {"quorvanta/P/do/15/set", 15}, {"quorvanta/P/do/16/set", {}},
        {"quorvanta/P/do/-1/set", {}}, {"quorvanta/P/do/07/set", {}}, {"quorvanta/P/do//set", {}},
        {"quorvanta/P/do/1", {}},      {"quorvanta/Q/do/1/set", {}},
    };
    for (const auto& [topic, channel] : topics) {
        EXPECT_EQ(commandChannel(prefix, QString::fromLatin1(topic)), channel) << topic;
    }
    EXPECT_EQ(commandValue("1"), true);
    // The result is an optional, so this needs a parsed false; an empty optional would not compare
    // equal.
    EXPECT_EQ(commandValue("0"), false);
    for (const QByteArray bad : {"", "on", "1 ", "01", "true"}) {
        EXPECT_EQ(commandValue(bad), std::nullopt) << bad.constData();
    }
}

}  // namespace
