// The poll cycle with the real picture loader on real files: a channel picture is decoded once
// and shown again while its file is unchanged, and every change of the file is seen.

#include "recording_fakes.h"
#include "station_fixture.h"
#include "temp_drive.h"

#include "ui/file_picture_loader.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace {

// Polls a station whose channel 0 has a picture for both input values, and reads a pixel back from
// the window to learn which picture it holds. PictureStation builds the drive, the fakes, the core
// and the form; the tests write the bitmap, poll, then replace, rewrite or remove the file and
// poll again. The bitmap has to be written before the first poll, because the constructor makes
// only its folder.
const QString kPicture = QStringLiteral("c:\\Quorvanta\\Pic\\lamp.bmp");

// Channel 0 shows the same picture file for both values, so every poll shows it again.
struct PictureStation {
    PictureStation() {
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        QFile sound(drive.local(QStringLiteral("Quorvanta/tone.wav")));
        EXPECT_TRUE(sound.open(QIODevice::WriteOnly));
        StationState& state = core.state;
        state.BitMask[0] = 1;
        state.WinPic[0] = 1;
        state.PicWin0[0] = kPicture;
        state.PicWin1[0] = kPicture;
        state.Sound0[0] = QStringLiteral("c:\\Quorvanta\\tone.wav");
        state.Sound1[0] = state.Sound0[0];
        // The words run 1, 0, 1, 0, so bit 0 differs from the poll before and channel 0 has a
        // change to react to. A hundred is ample: the longest case polls four times.
        for (int poll = 0; poll < 100; ++poll) {
            link.inputWords.push_back(poll % 2 == 0 ? 1 : 0);
        }
    }

    QString localPicture() const { return drive.local(QStringLiteral("Quorvanta/Pic/lamp.bmp")); }

    // Writes a 24 x 16 BMP of one colour: every colour gives a file of the same size.
    void writePicture(const QString& localPath, const QColor& colour) {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(colour);
        // A failed assertion here leaves only this function; the calling test goes on.
        ASSERT_TRUE(image.save(localPath, "BMP"));
    }

    // Samples the middle of the 24 x 16 picture; with a single fill colour one pixel stands for
    // the whole.
    QColor shownColour() const { return form->Image1[0]->pixmap().toImage().pixelColor(12, 8); }

    void poll() {
        core.RunEntryPoint([this] { core.Opros(); });
    }

    // Order matters: the trace exists before the fakes built on it, and the core before the form,
    // which is therefore destroyed first.
    TempDrive drive;
    CallTrace trace;
    RecordingModuleLink link{trace};
    RecordingSoundPlayer sound{trace};
    FilePictureLoader pictures;
    FixedClock clock;
    RecordingTextEditor editor;
    RecordingErrorDisplay errors;
    UnusedWorkbookCursor workbook;
    Station core{StationPlatform{link, sound, workbook}};
    std::unique_ptr<Form1> form =
        std::make_unique<Form1>(core, WindowPlatform{pictures, editor, errors});
};

// Sets access and modification time alike, to the nanosecond, so that a case does not depend on
// when it runs.
void setModified(const QString& localPath, time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(localPath).constData(), times, 0), 0);
}

TEST(ChannelPictureTest, AChangedFileShowsTheNewPictureAtItsNextUse) {
    struct Case {
        const char* change;
        std::function<void(PictureStation&)> make;
    };
    const Case cases[] = {
        {"replaced by another file",
         [](PictureStation& test) {
             // Written beside the old file and renamed over it, so the path is never missing but
             // now names a different file.
             const QString replacement = test.localPicture() + QStringLiteral(".new");
             test.writePicture(replacement, Qt::blue);
             ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                                QFile::encodeName(test.localPicture()).constData()),
                       0);
         }},
        // Same file, same size, same second: only the nanoseconds of its time tell.
        {"rewritten in place within the same second",
         [](PictureStation& test) {
             // The poll after this lets the loader meet the file with a known time, 100 ns into
             // the second, before the rewrite.
             setModified(test.localPicture(), 1766052000, 100);
             test.poll();
             ASSERT_EQ(test.shownColour(), QColor(Qt::red));
             // Guards the case itself: if the size changed, it could give the rewrite away without
             // the time.
             const qint64 size = QFileInfo(test.localPicture()).size();
             test.writePicture(test.localPicture(), Qt::blue);
             ASSERT_EQ(QFileInfo(test.localPicture()).size(), size);
             // The rewrite stamped the file with the present time; this moves it back into the old
             // second, 100 ns later than the loader last saw.
             setModified(test.localPicture(), 1766052000, 200);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        PictureStation test;
        test.writePicture(test.localPicture(), Qt::red);
        test.poll();
        ASSERT_EQ(test.shownColour(), QColor(Qt::red));
        // Shows the unchanged file a second time, so the change that follows meets a picture
        // already in repeated use.
        test.poll();
        ASSERT_EQ(test.shownColour(), QColor(Qt::red));

        c.make(test);
        test.poll();

        EXPECT_EQ(test.shownColour(), QColor(Qt::blue));
        EXPECT_TRUE(test.errors.shown.isEmpty());
    }
}

TEST(ChannelPictureTest, ADeletedFileIsNotFoundAndThePictureStays) {
    PictureStation test;
    test.writePicture(test.localPicture(), Qt::red);
    test.poll();
    ASSERT_EQ(test.shownColour(), QColor(Qt::red));

    ASSERT_TRUE(QFile::remove(test.localPicture()));
    test.poll();

    // The message gives the station's path first and the local one in brackets. It belongs on the
    // status line; the error display stays empty and the label keeps its last picture.
    EXPECT_EQ(test.form->Label3->text(),
              kPicture + QStringLiteral(" (%1)  The file is not found!").arg(test.localPicture()));
    EXPECT_EQ(test.shownColour(), QColor(Qt::red));
    EXPECT_TRUE(test.errors.shown.isEmpty());
}

}  // namespace
