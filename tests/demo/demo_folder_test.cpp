/*
 * Checks the demo folder that demo::prepareFolder lays out from the assets built into the program.
 * assetNames lists those assets, and the tests compare the list with the files on disk and with
 * the paths prepareFolder returns as written. One test reads the prepared workbook back through
 * the configuration reader, to show that it fits the simulated modules and the carried files. The
 * others cover a first run, a later run over a changed folder and a folder that cannot be made.
 */
#include "demo/demo_folder.h"
#include "config/configuration_reader.h"
#include "config/file_workbook_cursor.h"
#include "platform/paths.h"
#include "platform/station_error.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves this helper but not the test that called it. The data is flushed when the
// QFile goes out of scope, so the caller can read it back at once.
void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(data);
}

// Cutting the root and the slash after it leaves names such as "Pic/QV.ico", which fit behind any
// folder. They are sorted because QDirIterator promises no order and the tests compare whole
// lists.
QStringList assetNames() {
    QStringList names;
    QDirIterator assets(demo::kAssetRoot, QDir::Files, QDirIterator::Subdirectories);
    while (assets.hasNext()) {
        names << assets.next().mid(demo::kAssetRoot.size() + 1);
    }
    names.sort();
    return names;
}

TEST(DemoFolderTest, CarriesTheWholeStationFolder) {
    const QStringList names = assetNames();
    EXPECT_TRUE(names.contains(QStringLiteral("I-O.xls")));
    EXPECT_TRUE(names.contains(QStringLiteral("Pic/QV.ico")));
    for (int frame = 1; frame <= 10; ++frame) {
        EXPECT_TRUE(names.contains(QStringLiteral("Pic/QV%1.ico").arg(frame))) << frame;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Sounds/alarm.wav")));
    EXPECT_TRUE(names.contains(QStringLiteral("Pic/pump_running.png")));
}

TEST(DemoFolderTest, WorkbookConfiguresTheSimulatedModulesAndNamesOnlyFilesItCarries) {
    TempDrive drive;
    // prepareFolder makes the Quorvanta folder inside the directory it is given, so preparing the
    // drive's root puts the workbook where the station path below expects it.
    demo::prepareFolder(drive.root());
    FileWorkbookCursor workbook;
    workbook.setFile(QStringLiteral("c:\\Quorvanta\\I-O.xls"));
    workbook.setTable(QStringLiteral("'I-O'$"));
    selectProcessNameColumn(workbook);
    EXPECT_EQ(workbook.cellText(), QStringLiteral("Pumping station"));
    StationState state;
    readConfigurationColumns(workbook, state);

    // The demo's simulated input module is at address 1 on COM1 with checksum, its output module
    // at address 2 on COM2 without. The workbook has to say the same, or the station would get no
    // answers.
    EXPECT_EQ(state.ComPortIn, 1);
    EXPECT_EQ(state.AddressIn, 1);
    EXPECT_TRUE(state.ChecksumIn);
    EXPECT_EQ(state.BaudrateIn, 9600);
    EXPECT_EQ(state.ComPortOut, 2);
    EXPECT_EQ(state.AddressOut, 2);
    EXPECT_FALSE(state.ChecksumOut);
    EXPECT_EQ(state.BaudrateOut, 9600);

    int automatic = 0, manual = 0, pictures = 0;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Both sounds are checked for each channel, but pictures just for a switch of 1, since
        // other values leave the picture names empty.
        QStringList files{state.Sound0[channel], state.Sound1[channel]};
        if (state.WinPic[channel] == 1) {
            files << state.PicWin0[channel] << state.PicWin1[channel];
            ++pictures;
        }
        for (const QString& file : files) {
            EXPECT_TRUE(paths::fileExists(file)) << channel << " " << qPrintable(file);
        }
        automatic += state.AutomaticControl[channel] == 1 ? 1 : 0;
        manual += state.AutomaticControl[channel] == 0 ? 1 : 0;
    }
    // A demo needs channels of both kinds, and a switch of 2 counts as neither. The picture count
    // shows that the picture check above was not passed for want of pictures.
    EXPECT_GT(automatic, 0);
    EXPECT_GT(manual, 0);
    EXPECT_GT(pictures, 0);
}

TEST(DemoFolderTest, MadeFromNothing) {
    QTemporaryDir temp;
    const QString folder = temp.path() + QStringLiteral("/not/yet/there");
    const QStringList written = demo::prepareFolder(folder);

    const QString station = folder + QStringLiteral("/Quorvanta/");
    QStringList expected;
    // The sorted names also fix the order in which prepareFolder must report what it wrote.
    for (const QString& name : assetNames()) {
        expected << station + name;
        EXPECT_EQ(contents(station + name), contents(demo::kAssetRoot + QLatin1Char('/') + name))
            << qPrintable(name);
        // Files in Qt resources are read-only, and a plain copy takes that over; the user has to
        // be able to edit these.
        EXPECT_TRUE(QFileInfo(station + name).isWritable()) << qPrintable(name);
    }
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(QDir(station).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

TEST(DemoFolderTest, SecondRunKeepsTheUsersFilesAndRestoresMissingOnes) {
    QTemporaryDir temp;
    demo::prepareFolder(temp.path());
    const QString station = temp.path() + QStringLiteral("/Quorvanta/");
    // Four changes a user might make: an edited file, a single file removed, a whole subfolder
    // removed and a file that is no asset. Only the removed ones may be written again.
    const QByteArray edited("the user's own workbook");
    writeFile(station + QStringLiteral("I-O.xls"), edited);
    ASSERT_TRUE(QFile::remove(station + QStringLiteral("Pic/QV7.ico")));
    ASSERT_TRUE(QDir(station + QStringLiteral("Sounds")).removeRecursively());
    writeFile(station + QStringLiteral("Pumping station.txt"), "a report");

    const QStringList written = demo::prepareFolder(temp.path());

    QStringList expected{station + QStringLiteral("Pic/QV7.ico")};
    for (const QString& name : assetNames()) {
        if (name.startsWith(QLatin1String("Sounds/"))) {
            expected << station + name;
        }
    }
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(contents(station + QStringLiteral("I-O.xls")), edited);
    EXPECT_EQ(contents(station + QStringLiteral("Pumping station.txt")), "a report");
    // With nothing missing, a further run writes nothing.
    EXPECT_TRUE(demo::prepareFolder(temp.path()).isEmpty());
}

TEST(DemoFolderTest, FolderThatCannotBeMadeNamesThePath) {
    QTemporaryDir temp;
    // A plain file under the folder's name blocks its creation even for root, whom missing
    // permissions would not stop.
    writeFile(temp.path() + QStringLiteral("/Quorvanta"), "a file where the folder should be");
    try {
        demo::prepareFolder(temp.path());
        FAIL() << "no error";
    } catch (const StationError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::PathNotFound);
        // The error names the folder that could not be made, not the directory passed in.
        EXPECT_EQ(error.where(), temp.path() + QStringLiteral("/Quorvanta"));
    }
}

}  // namespace
