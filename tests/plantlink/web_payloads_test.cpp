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
    look.channels[3] = {true,          {}, false, {QStringLiteral("dd"), QStringLiteral("ee")},
                        Control::None, {}};

    const QJsonObject config = QJsonDocument::fromJson(configPayload(look)).object();
    EXPECT_EQ(config.value(QStringLiteral("process")).toString(), look.process);
    EXPECT_EQ(config.value(QStringLiteral("commands")), QJsonValue(true));
    const QJsonArray channels = config.value(QStringLiteral("channels")).toArray();
    ASSERT_EQ(channels.size(), 16);
    const auto channel = [&](int n) { return channels[n].toObject(); };
    EXPECT_EQ(channel(0),
              QJsonDocument::fromJson(
                  R"({"channel":0,"text":true,"texts":["Pump 1 stopped","Pump 1 running"],
                                  "picture":true,"pictures":["aa","bb"],"control":"automatic",
                                  "caption":"Pump 1"})")
                  .object());
    EXPECT_EQ(channel(2).value(QStringLiteral("texts")).toArray(),
              (QJsonArray{QStringLiteral("  x "), QString()}));
    EXPECT_EQ(channel(2).value(QStringLiteral("pictures")).toArray(),
              (QJsonArray{QStringLiteral("cc"), QJsonValue()}));
    EXPECT_EQ(channel(2).value(QStringLiteral("control")).toString(), QStringLiteral("manual"));
    EXPECT_EQ(channel(3).value(QStringLiteral("pictures")).toArray(), QJsonArray());
    EXPECT_EQ(channel(3).value(QStringLiteral("control")).toString(), QStringLiteral("none"));
    EXPECT_EQ(channel(15).value(QStringLiteral("channel")).toInt(), 15);
}

QImage decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST(WebPayloadsTest, PictureIsPngNamedByItsHash) {
    QImage image(97, 153, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 128));
    image.setPixelColor(5, 7, Qt::red);
    const std::optional<PngPicture> picture = pngPicture(image);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(picture->id,
              QCryptographicHash::hash(picture->png, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(decoded(picture->png), image);
    // The same pixels give the same id, so stations and channels share a picture.
    EXPECT_EQ(pngPicture(image.copy())->id, picture->id);
    EXPECT_FALSE(pngPicture(QImage()));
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
    for (const qsizetype limit : {kMaxPictureBytes, qsizetype(20000)}) {
        const std::optional<PngPicture> picture = pngPicture(noise, limit);
        ASSERT_TRUE(picture);
        EXPECT_LE(picture->png.size(), limit);
        const QImage scaled = decoded(picture->png);
        EXPECT_LT(scaled.width(), noise.width());
        EXPECT_NEAR(double(scaled.width()) / scaled.height(), 2.0, 0.05) << limit;
    }
}

TEST(WebPayloadsTest, RecentIsAnArrayOfTheEventsOldestFirst) {
    EXPECT_EQ(recentPayload({}), "[]");
    const QJsonArray events =
        QJsonDocument::fromJson(recentPayload({R"({"seq":1})", R"({"seq":2})"})).array();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject().value(QStringLiteral("seq")).toInt(), 1);
    EXPECT_EQ(events[1].toObject().value(QStringLiteral("seq")).toInt(), 2);
}

}  // namespace
