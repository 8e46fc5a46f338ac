#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace paths {
namespace {

DriveRoots& installedRoots() {
    static DriveRoots roots;
    return roots;
}

QString driveRoot(QChar drive) {
    const auto root = installedRoots().find(drive.toUpper());
    return root == installedRoots().end() ? QString() : root->second;
}

// Returns `name` as it stands in `dir`, or the single entry equal to it ignoring case.
QString matchComponent(const QString& dir, const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        QFileInfo::exists(dir + QLatin1Char('/') + name)) {
        return name;
    }
    const QStringList entries =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QString found;
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty()) {
                return name;  // ambiguous: only the exact name would do
            }
            found = entry;
        }
    }
    return found.isEmpty() ? name : found;
}

}  // namespace

void setDriveRoots(DriveRoots roots) {
    installedRoots() = std::move(roots);
}

const DriveRoots& driveRoots() {
    return installedRoots();
}

QString localPath(const QString& stationPath) {
    QString path = stationPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));

    static const QRegularExpression drivePrefix(QStringLiteral("^([A-Za-z]):/?"));
    const QRegularExpressionMatch drive = drivePrefix.match(path);
    QString base;
    if (drive.hasMatch()) {
        base = driveRoot(drive.captured(1).at(0));
        if (base.isEmpty()) {
            return {};
        }
        path = path.mid(drive.capturedLength());
    } else if (path.startsWith(QLatin1Char('/'))) {
        base = QStringLiteral("/");
        path = path.mid(1);
    } else {
        base = QStringLiteral(".");
    }

    QString resolved = base;
    bool stillMatching = true;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString name = stillMatching ? matchComponent(resolved, component) : component;
        stillMatching = stillMatching && QFileInfo::exists(resolved + QLatin1Char('/') + name);
        if (!resolved.endsWith(QLatin1Char('/'))) {
            resolved += QLatin1Char('/');
        }
        resolved += name;
    }
    if (base == QLatin1String(".") && resolved.startsWith(QLatin1String("./"))) {
        resolved = resolved.mid(2);
    }
    return resolved;
}

bool fileExists(const QString& stationPath) {
    const QString local = localPath(stationPath);
    if (local.isEmpty()) {
        return false;
    }
    const QFileInfo info(local);
    return info.exists() && info.isFile();
}

}  // namespace paths
