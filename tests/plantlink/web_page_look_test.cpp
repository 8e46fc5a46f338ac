// What the station publishes for the web page stays within the one packet the page takes: its
// P/config and pictures together, pictures scaled down to their share, texts cut when nothing
// else will do, and what is cut or left out told.

#include "temp_drive.h"

#include "plantlink/web_payloads.h"
#include "plantlink/web_page_look.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <functional>

namespace {

using web_payloads::kPagePacketBytes;
using web_payloads::publishPacketBytes;

// Noise does not compress: its PNG is about 3 bytes a pixel.
QImage noise(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels in each run, so the expected counts do not change by
    // chance. Different seeds give different pictures.
    QRandomGenerator random(seed);
    // The top byte of each pixel is set to FF because Format_RGB32 wants its pixels as 0xFFRRGGBB.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    return image;
}

// One colour compresses to very little, so such a picture fits unscaled beside a large one.
QImage plain(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

struct Case {
    const char* name;
    QString prefix;
    // The picture of channel n, state s, or null for none.
    std::function<QImage(int n, int s)> picture;
    // Goes into both window texts and the caption of each channel. 20,000 letters thus make 16 x 3
    // x 20,000 = 960,000 bytes, far over the packet's 262,144.
    QString text;
    // What is expected: pictures shown scaled, pictures left out, texts cut.
    int scaled;
    int leftOut;
    bool cut;
};

TEST(WebPageLookTest, ConfigAndPicturesStayWithinOnePagePacket) {
    const QString pumpRunning = QStringLiteral("Pump running");
    // The seed 2 * n + s runs from 0 to 31, so the 32 noise pictures differ and cannot share an
    // id; at about 180,000 bytes apiece they have to shrink. With the prefix of 2,000 letters, the
    // 33 topics alone take more than 66,000 bytes. The strip of 120,000 x 1 pixels is about
    // 360,000 bytes, more than the whole packet.
    const Case cases[] = {
        {"small pictures go as they are", QStringLiteral("quorvanta/North"),
         [](int n, int s) { return plain(40 + n, 30 + s); }, pumpRunning, 0, 0, false},
        {"one large picture is scaled to what the others leave", QStringLiteral("quorvanta/North"),
         [](int n, int s) { return n == 3 && s == 1 ? noise(800, 400, 1) : plain(40 + n, 30 + s); },
         pumpRunning, 1, 0, false},
        {"thirty-two large pictures share the packet", QStringLiteral("quorvanta/North"),
         [](int n, int s) { return noise(300, 200, quint32(2 * n + s)); }, pumpRunning, 32, 0,
         false},
        {"a long prefix counts in every topic", QString(2000, QLatin1Char('p')),
         [](int n, int s) { return noise(300, 200, quint32(2 * n + s)); }, pumpRunning, 32, 0,
         false},
        {"a picture one pixel high that cannot shrink enough is left out",
         QStringLiteral("quorvanta/North"),
         [](int n, int s) { return n == 0 && s == 0 ? noise(120000, 1, 3) : plain(40, 30); },
         pumpRunning, 0, 1, false},
        {"texts too long are cut", QStringLiteral("quorvanta/North"),
         [](int, int) { return plain(40, 30); }, QString(20000, QLatin1Char('x')), 0, 0, true},
        {"long texts leave the pictures half the packet", QStringLiteral("quorvanta/North"),
         [](int n, int s) { return noise(300, 200, quint32(2 * n + s)); },
         QString(20000, QLatin1Char('x')), 32, 0, true},
        {"texts of surrogate pairs are cut between pairs", QStringLiteral("quorvanta/North"),
         [](int, int) { return plain(40, 30); }, QString::fromUtf8("\U0001F600").repeated(9000), 0,
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new drive for each case, so no picture file of an earlier case can be found by a later
        // one.
        TempDrive drive;
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        StationState state;
        for (int n = 0; n < kChannelCount; ++n) {
            state.WinText[n] = 1;
            state.TextWin0[n] = c.text;
            state.TextWin1[n] = c.text;
            state.ChannelCaption[n] = c.text;
            state.WinPic[n] = 1;
            for (int s = 0; s < 2; ++s) {
                // The file is saved below the drive's local folder but named in the state as a
                // Windows path: channel 3, state 1 is saved as Quorvanta/Pic/3-1.png and set in
                // PicWin1[3] as c:\Quorvanta\Pic\3-1.png. The path is built from a copy of the
                // name, since replace() changes the string it is called on.
                const QString name = QStringLiteral("Pic/%1-%2.png").arg(n).arg(s);
                ASSERT_TRUE(c.picture(n, s).save(drive.local(QStringLiteral("Quorvanta/") + name)));
                (s == 0 ? state.PicWin0 : state.PicWin1)[n] =
                    QStringLiteral("c:\\Quorvanta\\") + QString(name).replace('/', '\\');
            }
        }

        const WebPageLook look = webPageLook(state, QStringLiteral("North"), true, c.prefix);

        // The limit holds for whole PUBLISH packets, so topics count too, in UTF-8 bytes:
        // quorvanta/North/config adds 22 to the size of its payload.
        qsizetype total = publishPacketBytes((c.prefix + QStringLiteral("/config")).toUtf8().size(),
                                             look.config.size());
        // Pictures are held by id, so one shown in several places is counted once: with plain(40,
        // 30) everywhere, the 32 places need one packet.
        for (const auto& [id, png] : look.pictures) {
            total += publishPacketBytes(
                (c.prefix + QStringLiteral("/picture/") + id).toUtf8().size(), png.size());
        }
        EXPECT_LE(total, kPagePacketBytes);
        const QJsonArray channels = QJsonDocument::fromJson(look.config)
                                        .object()
                                        .value(QStringLiteral("channels"))
                                        .toArray();
        ASSERT_EQ(channels.size(), kChannelCount);
        // Counts the places that show a picture. One left out stands as null, so the other state's
        // picture keeps its index; an id that is not null must have its picture in the look.
        int shown = 0;
        for (const QJsonValue& channel : channels) {
            for (const QJsonValue& id : channel[QStringLiteral("pictures")].toArray()) {
                EXPECT_TRUE(id.isNull() || look.pictures.contains(id.toString()));
                shown += id.isNull() ? 0 : 1;
            }
            const QString text = channel[QStringLiteral("texts")][0].toString();
            // The emoji is two UTF-16 units, D83D DE00. A cut between the two would leave half a
            // character.
            EXPECT_TRUE(text.isValidUtf16());
            // A cut text ends with an ellipsis, U+2026; an uncut one stays as it was.
            EXPECT_EQ(text.endsWith(QChar(0x2026)), c.cut);
            // Caption and text were the same going in, so they must be cut to the same length.
            EXPECT_EQ(channel[QStringLiteral("caption")].toString(), text);
        }
        EXPECT_EQ(shown, 2 * kChannelCount - c.leftOut);
        int scaled = 0;
        int leftOut = 0;
        int cut = 0;
        // Sorts by what a shortfall carries: no path means texts were cut, a path with `missing` a
        // picture left out, a path alone a picture scaled down.
        for (const WebPageShortfall& shortfall : look.shortfalls) {
            (shortfall.path.isEmpty() ? cut : shortfall.missing ? leftOut : scaled) += 1;
        }
        EXPECT_EQ(scaled, c.scaled);
        EXPECT_EQ(leftOut, c.leftOut);
        // One shortfall speaks for all the cut texts, not one for each text.
        EXPECT_EQ(cut, c.cut ? 1 : 0);
        // What leaves something out of the page is told on the status line.
        EXPECT_EQ(missingFromPageText(look.shortfalls).isEmpty(), c.leftOut == 0 && !c.cut);
    }
}

// A scaled picture keeps its shape; what is told names the file and the size shown.
TEST(WebPageLookTest, ScaledPictureKeepsItsShapeAndIsNamed) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta/Pic"));
    ASSERT_TRUE(noise(800, 400, 9).save(drive.local(QStringLiteral("Quorvanta/Pic/big.png"))));
    StationState state;
    state.WinPic[5] = 1;
    state.PicWin0[5] = QStringLiteral("c:\\Quorvanta\\Pic\\big.png");
    // Both states name the same file, so the look must hold one picture and tell of it once, under
    // the first place that uses it.
    state.PicWin1[5] = state.PicWin0[5];

    const WebPageLook look =
        webPageLook(state, QStringLiteral("North"), false, QStringLiteral("quorvanta/North"));
    ASSERT_EQ(look.pictures.size(), 1u);
    const QImage shown = QImage::fromData(look.pictures.begin()->second, "PNG");
    // Width and height are whole pixels, so the ratio of 2 can only be met nearly.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.05);
    ASSERT_EQ(look.shortfalls.size(), 1u);
    EXPECT_EQ(look.shortfalls[0].where, QStringLiteral("channel 5, Pic win 0"));
    // The path told is the one the state holds, not the local file it leads to.
    EXPECT_EQ(look.shortfalls[0].path, state.PicWin0[5]);
    // The size expected in the message comes from the decoded PNG, so the message must agree with
    // what is really published.
    EXPECT_TRUE(look.shortfalls[0].message.contains(
        QStringLiteral("scaled down to %1 x %2 pixels").arg(shown.width()).arg(shown.height())))
        << qPrintable(look.shortfalls[0].message);
}

}  // namespace
