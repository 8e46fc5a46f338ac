/*
 * Checks how station paths with drive letters become local paths. TempDrive supplies a folder that
 * stands for drive C, the tests put files in it, and the lookups must return the names as they are
 * on disk. The exact spelling comes first, then one that differs in case. Tests with two spellings
 * in one folder need a file system that tells case apart.
 */
#include "platform/paths.h"

#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Leaves an empty file, closed when the function returns. The folder must exist already, because
// QFile does not create it.
void touch(const QString& localPath) {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(PathsTest, DriveMapping) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    EXPECT_EQ(paths::localPath(QStringLiteral("c:\\Quorvanta\\I-O.xls")),
              drive.local(QStringLiteral("Quorvanta/I-O.xls")));
    EXPECT_EQ(paths::localPath(QStringLiteral("C:/Quorvanta")),
              drive.local(QStringLiteral("Quorvanta")));

    // A drive with no root gives an empty path, not a guess under another drive.
    EXPECT_TRUE(paths::localPath(QStringLiteral("d:\\x.txt")).isEmpty());
    EXPECT_FALSE(paths::fileExists(QStringLiteral("d:\\x.txt")));
    // setDriveRoots() gets the whole map, so D is added to a copy of the current roots to keep C.
    paths::DriveRoots roots = paths::driveRoots();
    roots[QLatin1Char('D')] = drive.local(QStringLiteral("Quorvanta"));
    paths::setDriveRoots(roots);
    EXPECT_EQ(paths::localPath(QStringLiteral("d:\\x.txt")),
              drive.local(QStringLiteral("Quorvanta/x.txt")));
}

// Neither path has a drive letter, so both come back unchanged and no drive is needed.
TEST(PathsTest, NativePathsPassThrough) {
    EXPECT_EQ(paths::localPath(QStringLiteral("/tmp/x/y.txt")), QStringLiteral("/tmp/x/y.txt"));
    EXPECT_EQ(paths::localPath(QStringLiteral("relative/file.wav")),
              QStringLiteral("relative/file.wav"));
}

TEST(PathsTest, ComponentsMatchIgnoringCaseWhenExactIsMissing) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta/Pic"));
    touch(drive.local(QStringLiteral("Quorvanta/Pic/QV1.ico")));
    // Each part differs in case from the disk, the folders as well as the file.
    EXPECT_EQ(paths::localPath(QStringLiteral("c:\\quorvanta\\PIC\\qv1.ICO")),
              drive.local(QStringLiteral("Quorvanta/Pic/QV1.ico")));
    EXPECT_TRUE(paths::fileExists(QStringLiteral("c:\\QUORVANTA\\pic\\qv1.ico")));
    // A missing file keeps its own spelling under the matched folders, so it can be created.
    EXPECT_EQ(paths::localPath(QStringLiteral("c:\\quorvanta\\New.txt")),
              drive.local(QStringLiteral("Quorvanta/New.txt")));

    // With both spellings present, each name finds its own entry.
    touch(drive.local(QStringLiteral("Quorvanta/Pic/qv1.ico")));
    EXPECT_EQ(paths::localPath(QStringLiteral("c:\\Quorvanta\\Pic\\qv1.ico")),
              drive.local(QStringLiteral("Quorvanta/Pic/qv1.ico")));
}

// A match found once is used again only while it is there, and never before the exact spelling.
TEST(PathsTest, ARememberedMatchFollowsTheFolder) {
    TempDrive drive;
    const QString folder = drive.makeDir(QStringLiteral("Quorvanta/Pic"));
    const QString stationPath = QStringLiteral("c:\\Quorvanta\\Pic\\lamp.png");
    touch(folder + QStringLiteral("/LAMP.png"));
    EXPECT_EQ(paths::localPath(stationPath), folder + QStringLiteral("/LAMP.png"));

    // The name found a moment ago is now gone, so a remembered match used unchecked would point at
    // nothing.
    ASSERT_TRUE(
        QFile::rename(folder + QStringLiteral("/LAMP.png"), folder + QStringLiteral("/Lamp.PNG")));
    EXPECT_EQ(paths::localPath(stationPath), folder + QStringLiteral("/Lamp.PNG"));
    const std::optional<paths::FoundFile> found = paths::findFile(stationPath);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->localPath, folder + QStringLiteral("/Lamp.PNG"));

    // Lamp.PNG is still there and still matches, but the exact spelling has to win as soon as it
    // exists.
    touch(folder + QStringLiteral("/lamp.png"));
    EXPECT_EQ(paths::localPath(stationPath), folder + QStringLiteral("/lamp.png"));

    // With both spellings gone, an earlier match must not make the file seem present.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/lamp.png")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Lamp.PNG")));
    EXPECT_FALSE(paths::fileExists(stationPath));
}

TEST(PathsTest, FileExistenceTest) {
    TempDrive drive;
    // A folder with a workbook's name: the name alone must not make it count as a file.
    drive.makeDir(QStringLiteral("Quorvanta/folder.xls"));
    touch(drive.local(QStringLiteral("Quorvanta/.txt")));
    touch(drive.local(QStringLiteral("Quorvanta/I-O.xls")));
    // A link to a file counts as a file.
    QFile::link(drive.local(QStringLiteral("Quorvanta/I-O.xls")),
                drive.local(QStringLiteral("Quorvanta/link.xls")));

    struct Case {
        const char* path;
        bool exists;
    };
    const Case cases[] = {
        {"c:\\Quorvanta\\I-O.xls", true},  {"c:\\Quorvanta\\link.xls", true},
        {"c:\\Quorvanta\\.txt", true},     {"c:\\Quorvanta\\folder.xls", false},
        {"c:\\Quorvanta", false},          {"c:\\Quorvanta\\missing.xls", false},
        {"The file is not found!", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::fileExists(QString::fromUtf8(c.path)), c.exists) << c.path;
    }
}

}  // namespace
