/*
 * Checks the payloads made for the web page and the arithmetic that keeps them within a packet.
 * The station's look becomes JSON, a picture becomes a PNG named by its hash, and events become a
 * JSON array. Where a limit is given, pngPicture shrinks the picture and recentPayload drops the
 * oldest events to stay below it. publishPacketBytes and payloadBytesWithin convert between
 * payload and packet sizes, with kPagePacketBytes as the page's bound.
 */
#include "plantlink/web_payloads.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using namespace web_payloads;

TEST(WebPayloadsTest, ConfigCarriesEachChannelAsTheWorkbookGivesIt) {
    StationLook look;
    // The quotes have to be escaped in the JSON; once parsed, the name must be the same again.
    look.process = QStringLiteral("Pumping \"north\" station");
    look.commands = true;
    look.channels[0] = {true,
                        {QStringLiteral("Pump 1 stopped"), QStringLiteral("Pump 1 running")},
                        true,
                        {QStringLiteral("aa"), QStringLiteral("bb")},
                        Control::Automatic,
                        QStringLiteral("Pump 1")};
    // A picture that could not be read, and pictures configured but not displayed.
    look.channels[2] = {
        false,           {QStringLiteral("  x "), {}}, true, {QStringLiteral("cc"), {}},
        Control::Manual, QStringLiteral("Inlet valve")};
    // The picture flag is false though two ids are given; the payload must then carry neither of
    // them.
    look.channels[3] = {true,          {}, false, {QStringLiteral("dd"), QStringLiteral("ee")},
                        Control::None, {}};

    const QJsonObject config = QJsonDocument::fromJson(configPayload(look)).object();
    EXPECT_EQ(config.value(QStringLiteral("process")).toString(), look.process);
    EXPECT_EQ(config.value(QStringLiteral("commands")), QJsonValue(true));
    const QJsonArray channels = config.value(QStringLiteral("channels")).toArray();
    // Three channels were filled in, yet all 16 are sent, so the index in the array is the
    // channel's number.
    ASSERT_EQ(channels.size(), 16);
    const auto channel = [&](int n) { return channels[n].toObject(); };
    // Comparing the whole object makes a key too many fail as well as one missing.
    EXPECT_EQ(channel(0),
              QJsonDocument::fromJson(
                  R"({"channel":0,"text":true,"texts":["Pump 1 stopped","Pump 1 running"],
                                  "picture":true,"pictures":["aa","bb"],"control":"automatic",
                                  "caption":"Pump 1"})")
                  .object());
    // Blanks around a text are kept, and an empty text is sent as an empty string, not as null.
    EXPECT_EQ(channel(2).value(QStringLiteral("texts")).toArray(),
              (QJsonArray{QStringLiteral("  x "), QString()}));
    // A picture without an id becomes null and keeps its place, so the index still tells the
    // state.
    EXPECT_EQ(channel(2).value(QStringLiteral("pictures")).toArray(),
              (QJsonArray{QStringLiteral("cc"), QJsonValue()}));
    EXPECT_EQ(channel(2).value(QStringLiteral("control")).toString(), QStringLiteral("manual"));
    EXPECT_EQ(channel(3).value(QStringLiteral("pictures")).toArray(), QJsonArray());
    EXPECT_EQ(channel(3).value(QStringLiteral("control")).toString(), QStringLiteral("none"));
    EXPECT_EQ(channel(15).value(QStringLiteral("channel")).toInt(), 15);
}

// QImage compares unequal when the formats differ, so the decoded picture is brought to the ARGB32
// of the picture it is compared with.
QImage decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST(WebPayloadsTest, PictureIsPngNamedByItsHash) {
    QImage image(97, 153, QImage::Format_ARGB32);
    // Half-transparent, so that losing the alpha channel on the way through PNG would show.
    image.fill(QColor(10, 200, 30, 128));
    image.setPixelColor(5, 7, Qt::red);
    const std::optional<PngPicture> picture = pngPicture(image, kPagePacketBytes);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->png.startsWith("\x89PNG\r\n\x1a\n"));
    // The hash is taken over the PNG's bytes and written as 64 hex digits.
    EXPECT_EQ(picture->id,
              QCryptographicHash::hash(picture->png, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(decoded(picture->png), image);
    // The same pixels give the same id, so stations and channels share a picture.
    EXPECT_EQ(pngPicture(image.copy(), kPagePacketBytes)->id, picture->id);
    // The picture fits its limit, so it keeps its size.
    EXPECT_EQ(picture->size, image.size());
    // A null image has nothing to encode, so there is no picture rather than an empty one.
    EXPECT_FALSE(pngPicture(QImage(), kPagePacketBytes));
}

TEST(WebPayloadsTest, PictureOverTheLimitIsScaledDownKeepingItsShape) {
    // Noise does not compress: 800 x 400 of it is about 1.3 MB of PNG.
    QImage noise(800, 400, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    // The second limit is far below the first, so the same noise has to shrink much further.
    for (const qsizetype limit : {kPagePacketBytes, qsizetype(20000)}) {
        const std::optional<PngPicture> picture = pngPicture(noise, limit);
        ASSERT_TRUE(picture);
        EXPECT_LE(picture->png.size(), limit);
        const QImage scaled = decoded(picture->png);
        // The size reported is the one after scaling, not that of the source.
        EXPECT_EQ(scaled.size(), picture->size);
        EXPECT_LT(scaled.width(), noise.width());
        // Whole pixels allow only nearly the same ratio: 100 x 49 would give 2.04, still within
        // 0.05.
        EXPECT_NEAR(double(scaled.width()) / scaled.height(), 2.0, 0.05) << limit;
    }
}

TEST(WebPayloadsTest, RecentIsAnArrayOfTheNewestEventsThatFitOldestFirst) {
    // An event is 9 bytes. Three need 27, two commas and two brackets, 31 in all; at 30 the oldest
    // goes and 21 bytes remain. One event needs 11, so at 10 only the empty array is left.
    const std::vector<QByteArray> events{R"({"seq":1})", R"({"seq":2})", R"({"seq":3})"};
    const struct {
        qsizetype maxBytes;
        QByteArray recent;
    } cases[] = {
        {kPagePacketBytes, R"([{"seq":1},{"seq":2},{"seq":3}])"},
        {31, R"([{"seq":1},{"seq":2},{"seq":3}])"},
        {30, R"([{"seq":2},{"seq":3}])"},
        {11, R"([{"seq":3}])"},
        {10, "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recentPayload(events, c.maxBytes), c.recent) << c.maxBytes;
    }
    EXPECT_EQ(recentPayload({}, kPagePacketBytes), "[]");
}

// The sizes a broker's PUBLISH to an MQTT 5 subscriber has: the remaining length's field grows
// at 128 and 16,384 bytes.
TEST(WebPayloadsTest, PayloadWithinAPacketCountsTheTopicAndTheLengthField) {
    // With a topic of 10 bytes, 15 bytes follow the length field before any payload. The two ones
    // are the packet type and a length field of one byte.
    EXPECT_EQ(publishPacketBytes(10, 0), 1 + 1 + 15);
    // 127 is the most a length field of one byte can tell; one more payload byte makes the field
    // two bytes long.
    EXPECT_EQ(publishPacketBytes(10, 112), 1 + 1 + 127);
    EXPECT_EQ(publishPacketBytes(10, 113), 1 + 2 + 128);
    // As mosquitto 2.0.11 handed it to a subscriber of Maximum Packet Size 262,144, and no byte
    // more.
    EXPECT_EQ(payloadBytesWithin(kPagePacketBytes, 21), kPagePacketBytes - 30);
    // 112 bytes of payload make a packet of 129, while 113 make 1 + 2 + 128 = 131. No payload
    // gives exactly 130, so one byte stays unused.
    EXPECT_EQ(payloadBytesWithin(130, 10), 112);  // 113 would need a second length byte
    EXPECT_EQ(payloadBytesWithin(131, 10), 113);
    // The topic and header alone are over the limit; the answer is then 0, not a negative size.
    EXPECT_EQ(payloadBytesWithin(10, 10), 0);
}

}  // namespace
