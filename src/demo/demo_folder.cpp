/*
 * Copies a tree of assets into a station folder, adding just the files that are absent.
 * prepareFolder walks the tree and makes each target's folder, and copyAsset gives a file its
 * final name as its last step. A failure throws and ends the walk; files already copied stay, and
 * a later run adds the rest.
 */
#include "demo/demo_folder.h"

#include "platform/paths.h"
#include "platform/station_error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace demo {
namespace {

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        throw StationError(ErrorKind::PathNotFound, path);
    }
}

void copyAsset(const QString& source, const QString& target) {
    // Copied under another name first, so that an interrupted copy is never kept as the user's.
    const QString partial = target + QStringLiteral(".part");
    // QFile::copy does not overwrite, so a partial file left by an earlier run would make it fail.
    QFile::remove(partial);
    if (!QFile::copy(source, partial)) {
        throw StationError(ErrorKind::PermissionDenied, target);
    }
    // Copies out of the program come read-only; the user is meant to edit these files.
    QFile::setPermissions(
        partial, QFile::permissions(partial) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw StationError(ErrorKind::PermissionDenied, target);
    }
}

}  // namespace

QString defaultFolder() {
    return QDir::homePath() + QStringLiteral("/Quorvanta-demo");
}

QStringList prepareFolder(const QString& folder, const QString& assetRoot) {
    const QString station = paths::localPath(folder) + QStringLiteral("/Quorvanta");
    makeFolder(station);
    QStringList written;
    QDirIterator assets(assetRoot, QDir::Files, QDirIterator::Subdirectories);
    while (assets.hasNext()) {
        const QString source = assets.next();
        // The leading slash is kept, ":/demo/Quorvanta/Pic/a.png" giving "/Pic/a.png", so
        // assetRoot must not end in a slash.
        const QString relative = source.mid(assetRoot.size());
        const QString target = station + relative;
        // exists follows links, so a dangling link needs isSymLink to count as present.
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
            continue;
        }
        makeFolder(QFileInfo(target).path());
        copyAsset(source, target);
        written << target;
    }
    written.sort();
    return written;
}

}  // namespace demo
