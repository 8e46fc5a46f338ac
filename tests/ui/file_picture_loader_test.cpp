/*
 * Puts real picture files, good and bad, on a temporary drive C and loads them through
 * FilePictureLoader. Each case makes its file by local path, then asks for it by its `c:\` path,
 * which TempDrive maps into the temporary directory. Good files are judged by size and pixel
 * colour, bad ones by the kind and the text of the StationError thrown.
 */
#include "temp_drive.h"

#include "platform/station_error.h"
#include "ui/file_picture_loader.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include <functional>

namespace {

const QColor kRed(255, 0, 0);

void writePicture(const QString& localPath, const char* format) {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(kRed);
    ASSERT_TRUE(image.save(localPath, format)) << localPath.toStdString();
}

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
void writeBytes(const QString& localPath, const QByteArray& bytes) {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray bytesOf(const QString& localPath) {
    QFile file(localPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(FilePictureLoaderTest, LoadsEachPictureKindByItsContent) {
    struct Case {
        const char* kind;
        QString name;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"png", "P.png", [](const QString& path) { writePicture(path, "PNG"); }},
        {"bmp", "P.bmp", [](const QString& path) { writePicture(path, "BMP"); }},
        {"jpeg", "P.jpg", [](const QString& path) { writePicture(path, "JPG"); }},
        {"png named .bmp", "P.bmp", [](const QString& path) { writePicture(path, "PNG"); }},
        {"gif", "P.GIF",
         [](const QString& path) {
             QFile::copy(QUORVANTA_SOURCE_DIR "/tests/ui/fixtures/red-24x16.gif", path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new drive for each case, so no file is left over from the one before; two cases share
        // the name P.bmp.
        TempDrive drive;
        c.make(drive.makeDir("Quorvanta/Pic") + "/" + c.name);

        // The path is in lower case while the folder was made as Quorvanta/Pic, so the lookup must
        // not depend on case.
        const QImage loaded =
            FilePictureLoader().LoadPicture("c:\\quorvanta\\pic\\" + c.name).toImage();

        ASSERT_EQ(loaded.size(), QSize(24, 16));
        const QColor centre = loaded.pixelColor(12, 8);
        // The tolerance of 8 is for JPEG, which is lossy and may not give back exactly 255, 0, 0.
        EXPECT_NEAR(centre.red(), 255, 8);
        EXPECT_NEAR(centre.green(), 0, 8);
        EXPECT_NEAR(centre.blue(), 0, 8);
    }
}

TEST(FilePictureLoaderTest, LoadsAnIconFrameAtItsOwnSize) {
    TempDrive drive;
    const QString frame = drive.makeDir("Quorvanta/Pic") + "/QV3.ico";
    QFile::copy(QUORVANTA_SOURCE_DIR "/assets/icons/QV3.ico", frame);

    const QPixmap loaded = FilePictureLoader().LoadPicture("c:\\Quorvanta\\Pic\\QV3.ico");

    EXPECT_EQ(loaded.size(), QSize(32, 32));
    EXPECT_EQ(loaded.toImage().pixelColor(0, 0), QColor(0, 0, 255));
}

TEST(FilePictureLoaderTest, FailsNamingThePathWhenThereIsNoPicture) {
    struct Case {
        const char* fault;
        std::function<void(const QString&)> make;
        ErrorKind kind;
        // Ends the expected where() text; only the folder case adds anything after the local path
        // in brackets.
        const char* afterPath = "";
    };
    const Case cases[] = {
        {"missing", [](const QString&) {}, ErrorKind::FileNotFound},
        {"a folder", [](const QString& path) { QDir().mkpath(path); }, ErrorKind::NotARegularFile,
         " (a folder)"},
        {"empty file", [](const QString& path) { writeBytes(path, {}); },
         ErrorKind::InvalidPicture},
        {"text", [](const QString& path) { writeBytes(path, "pump running\r\n"); },
         ErrorKind::InvalidPicture},
        {"cut-off png",
         [](const QString& path) {
             writePicture(path, "PNG");
             // The old bytes are read before writeBytes opens the file and truncates it. The first
             // 60 hold the 8-byte signature and the 25-byte IHDR chunk, so the file still begins
             // as a PNG but breaks off before its end.
             writeBytes(path, bytesOf(path).left(60));
         },
         ErrorKind::InvalidPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDrive drive;
        const QString local = drive.makeDir("Quorvanta/Pic") + "/lamp.png";
        c.make(local);
        const QString stationPath = QStringLiteral("c:\\Quorvanta\\Pic\\lamp.png");
        try {
            FilePictureLoader().LoadPicture(stationPath);
            // Reached only if LoadPicture did not throw.
            ADD_FAILURE() << "loaded";
        } catch (const StationError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.where(), stationPath + QStringLiteral(" (%1)").arg(local) +
                                         QString::fromUtf8(c.afterPath));
        }
    }
}
