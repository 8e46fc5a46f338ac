/*
 * Takes the lock of a station folder in the situations it can meet and checks the Outcome: a lock,
 * the process that holds it, or a problem in words. The lock lasts as long as the returned object,
 * so a test frees it with reset() and takes it again to show that it was free. The lock file
 * itself says nothing about that, as it stays behind.
 */
#include "platform/station_folder_lock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString lockFileOf(const QTemporaryDir& folder) {
    return folder.filePath(QLatin1String(StationFolderLock::kFileName));
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(StationFolderLockTest, ASecondTakerIsToldTheHoldersProcessUntilItGoes) {
    QTemporaryDir folder;
    std::optional<StationFolderLock> first = StationFolderLock::take(folder.path()).lock;
    ASSERT_TRUE(first);
    EXPECT_EQ(contentOf(lockFileOf(folder)), QByteArray::number(::getpid()) + '\n');

    // Both takers are this same process, so the lock must also refuse a second take from within
    // one process.
    const StationFolderLock::Outcome second = StationFolderLock::take(folder.path());
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.heldBy, ::getpid());

    first.reset();
    EXPECT_TRUE(QFile::exists(lockFileOf(folder))) << "the lock file stays in the folder";
    EXPECT_TRUE(StationFolderLock::take(folder.path()).lock);
}

TEST(StationFolderLockTest, ALeftoverFileOfAnEndedStationIsTakenOver) {
    QTemporaryDir folder;
    QFile leftover(lockFileOf(folder));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    // Longer than a process id, so whatever is not cleared before writing would show behind the
    // new id.
    leftover.write("4000000000 and more text than a process id\n");
    leftover.close();

    // The Outcome ends with this statement and frees the lock; the id must still be in the file
    // afterwards.
    EXPECT_TRUE(StationFolderLock::take(folder.path()).lock);
    EXPECT_EQ(contentOf(lockFileOf(folder)), QByteArray::number(::getpid()) + '\n');
}

// The Report button starts an editor that may outlive the station: it must not hold the lock.
TEST(StationFolderLockTest, AProgramStartedMeanwhileDoesNotKeepTheLock) {
    QTemporaryDir folder;
    std::optional<StationFolderLock> lock = StationFolderLock::take(folder.path()).lock;
    ASSERT_TRUE(lock);
    qint64 editor = 0;
    ASSERT_TRUE(
        QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("30")}, {}, &editor));
    // The started program still sleeps here. Had it inherited the lock's open file, the next take
    // would be refused.
    lock.reset();
    EXPECT_TRUE(StationFolderLock::take(folder.path()).lock);
    ::kill(pid_t(editor), SIGKILL);
}

TEST(StationFolderLockTest, WhatCannotBeLockedIsSaidAndNeverWaitedFor) {
    QTemporaryDir folder;
    const StationFolderLock::Outcome missing =
        StationFolderLock::take(folder.filePath(QStringLiteral("gone")));
    EXPECT_FALSE(missing.lock);
    EXPECT_FALSE(missing.heldBy);
    EXPECT_EQ(missing.problem, QStringLiteral("No such file or directory"));

    // Opening a FIFO can wait for its other end, so take has to turn it down without getting
    // stuck.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockFileOf(folder)).constData(), 0600), 0);
    const StationFolderLock::Outcome fifo = StationFolderLock::take(folder.path());
    EXPECT_FALSE(fifo.lock);
    EXPECT_EQ(fifo.problem, QStringLiteral(".quorvanta.lock is not a regular file"));
}

}  // namespace
