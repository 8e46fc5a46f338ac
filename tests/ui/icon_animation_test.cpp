/*
 * Steps the icon animation of Form1 and compares the icon its window then carries with the picture
 * files in the source tree. AnimatedStation copies the frames to a temporary drive C and routes
 * the station's picture loading to a real FilePictureLoader, so a test can replace or spoil a
 * frame on disk between steps. Steps are made by calling Timer1_Timer or AnimIcon directly,
 * without waiting for the timer. IconFrame, kept in the form, carries the position from one step
 * to the next.
 */
#include "event_loop.h"
#include "station_fixture.h"
#include "temp_drive.h"

#include "ui/file_picture_loader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

const QString kAssets = QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/icons/");

// Frame 0 has no number in its name: 0 gives QV.ico, 7 gives QV7.ico.
QString frameFile(int frame) {
    return frame == 0 ? QStringLiteral("QV.ico") : QStringLiteral("QV%1.ico").arg(frame);
}

// Both sides of an icon comparison pass through here, so a difference in pixel format alone cannot
// make equal pictures unequal.
QImage pixelsOf(const QImage& image) {
    return image.convertToFormat(QImage::Format_RGB32);
}

// A station whose icon folder holds the program's eleven frames, read by the real loader.
struct AnimatedStation {
    // Declared before iconFolder, whose initialiser calls makeDir on it; members are initialised
    // in order of declaration.
    TempDrive drive;
    TestStation station;
    FilePictureLoader loader;
    QString iconFolder = drive.makeDir(QStringLiteral("Quorvanta/Pic"));

    AnimatedStation() {
        for (int frame = 0; frame <= 10; ++frame) {
            QFile::copy(kAssets + frameFile(frame),
                        iconFolder + QLatin1Char('/') + frameFile(frame));
        }
        // The hook keeps `this`, so the object must stay where it was built for as long as the
        // station loads pictures.
        station.pictures.load = [this](const QString& path) { return loader.LoadPicture(path); };
        station.form->show();
    }

    // The icon of the shown window, as the window system gets it.
    QImage windowIcon() const {
        // windowHandle() is null until the native window exists; the show() in the constructor
        // creates it.
        return pixelsOf(station.form->windowHandle()->icon().pixmap(QSize(32, 32)).toImage());
    }
};

QImage assetFrame(int frame) {
    return pixelsOf(QImage(kAssets + frameFile(frame)));
}

}  // namespace

TEST(IconFramesTest, ElevenFramesAreThirtyTwoSquareAndAllDifferent) {
    QList<QImage> frames;
    for (int frame = 0; frame <= 10; ++frame) {
        const QImage image = assetFrame(frame);
        ASSERT_EQ(image.size(), QSize(32, 32)) << frameFile(frame).toStdString();
        // Each frame is checked against all those before it, which covers every pair. If two were
        // alike, the icon comparisons below could pass with the wrong frame showing.
        EXPECT_FALSE(frames.contains(image)) << frameFile(frame).toStdString();
        frames << image;
    }
}

TEST(IconAnimationTest, TwelveStepsShowFramesOneToTenThenZeroThenOne) {
    AnimatedStation animated;
    Form1& form = *animated.station.form;
    // The first step already moves on to frame 1, so frame 0 is first loaded at step 11, after
    // frame 10.
    const int expectedFrames[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1};

    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step + 1);
        // Emptied before each step, so the check below sees the loads of this step alone: exactly
        // one, for the new frame.
        animated.station.trace.clear();
        form.station.RunEntryPoint([&] { form.Timer1_Timer(); });

        const int frame = expectedFrames[step];
        EXPECT_EQ(form.IconFrame, frame);
        EXPECT_EQ(animated.station.trace.calls,
                  QStringList{"LoadPicture c:\\Quorvanta\\Pic\\" + frameFile(frame)});
        EXPECT_EQ(animated.windowIcon(), assetFrame(frame));
        EXPECT_TRUE(form.Timer1->isActive());
    }
    EXPECT_TRUE(animated.station.errors.shown.isEmpty());
}

TEST(IconAnimationTest, StepFromFrameTenWrapsToZero) {
    AnimatedStation animated;
    Form1& form = *animated.station.form;
    // Starts at the last frame, so a single step reaches the wrap.
    form.IconFrame = 10;

    form.AnimIcon();

    EXPECT_EQ(form.IconFrame, 0);
    EXPECT_EQ(animated.windowIcon(), assetFrame(0));
}

TEST(IconAnimationTest, FrameFileIsReadAnewAtEachShowing) {
    AnimatedStation animated;
    Form1& form = *animated.station.form;
    form.AnimIcon();
    ASSERT_EQ(animated.windowIcon(), assetFrame(1));

    const QString frameOne = animated.iconFolder + QStringLiteral("/QV1.ico");
    // QFile::copy does not overwrite, so the old frame has to go first.
    QFile::remove(frameOne);
    QFile::copy(kAssets + frameFile(7), frameOne);
    // Eleven steps are one full round: from frame 1 through 2 to 10, then 0, then 1 again. Showing
    // the pixels of frame 7 there means the file was read again, not remembered.
    for (int step = 0; step < 11; ++step) {
        form.AnimIcon();
    }

    EXPECT_EQ(form.IconFrame, 1);
    EXPECT_EQ(animated.windowIcon(), assetFrame(7));
}

// A frame that does not read keeps the icon shown; the animation and the station go on, and the
// status line says so once per frame file until it reads again.
TEST(IconAnimationTest, AFrameThatDoesNotReadKeepsTheIconAndIsToldOnce) {
    struct Case {
        const char* fault;
        std::function<void(const QString& frameOnePath)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", [](const QString& path) { QFile::remove(path); }, "File not found"},
        {"not a picture",
         [](const QString& path) {
             QFile::remove(path);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("this is no icon\r\n");
         },
         "Invalid picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        AnimatedStation animated;
        Form1& form = *animated.station.form;
        const QString frameOne = animated.iconFolder + QStringLiteral("/QV1.ico");
        c.make(frameOne);
        // Taken before the first step, as the icon that the failed load of frame 1 must leave in
        // place.
        const QImage staticIcon = animated.windowIcon();
        // Both values go in through one arg() call, so a percent sign in the temporary path is not
        // taken for a place marker.
        const QString told = QStringLiteral(
                                 "Icon frame c:\\Quorvanta\\Pic\\QV1.ico (%1) cannot be read: "
                                 "%2; the window keeps its icon")
                                 .arg(frameOne, QLatin1String(c.reason));

        form.station.RunEntryPoint([&] { form.Timer1_Timer(); });
        EXPECT_EQ(form.IconFrame, 1);
        EXPECT_EQ(animated.windowIcon(), staticIcon);
        EXPECT_TRUE(form.Timer1->isActive());
        EXPECT_EQ(form.station.statusLine(), told);

        // Overwrites the message, so that telling it a second time would show as a change of this
        // text.
        form.station.SetStatusLine(QStringLiteral("something else"));
        for (int step = 0; step < 11; ++step) {  // round to frame 1 again, still unreadable
            form.AnimIcon();
        }
        EXPECT_EQ(animated.windowIcon(), assetFrame(0)) << "frame 0 stays in frame 1's turn";
        EXPECT_EQ(form.station.statusLine(), QStringLiteral("something else")) << "told once";

        // Needed for the case where a bad file is there, since the copy would fail on it; where
        // the file is missing, remove() just returns false.
        QFile::remove(frameOne);
        ASSERT_TRUE(QFile::copy(kAssets + frameFile(1), frameOne));
        for (int step = 0; step < 11; ++step) {
            form.AnimIcon();
        }
        EXPECT_EQ(animated.windowIcon(), assetFrame(1));
        // Frame 1 has been read once since the first message, so spoiling it again must bring the
        // message back when the round returns to it.
        c.make(frameOne);
        for (int step = 0; step < 11; ++step) {
            form.AnimIcon();
        }
        EXPECT_EQ(form.station.statusLine(), told) << "told again once it had read";
        EXPECT_TRUE(animated.station.errors.shown.isEmpty());
    }
}
