#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Copies the demo station folder of the source tree, its icon frames included, to
// <driveRoot>/Quorvanta, as a station PC holds it. Returns false when a file could not be copied.
inline bool copyDemoStation(const QString& driveRoot) {
    const QString station = driveRoot + QStringLiteral("/Quorvanta");
    const QString from = QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta");
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = station + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(source, target)) {
            return false;
        }
    }
    const QString icons = QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/icons/");
    for (const QString& icon : QDir(icons).entryList({QStringLiteral("QV*.ico")})) {
        if (!QFile::copy(icons + icon, station + QStringLiteral("/Pic/") + icon)) {
            return false;
        }
    }
    return true;
}
