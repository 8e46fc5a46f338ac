/*
 * Turns station paths into local ones and checks names meant for the report file. A look-up first
 * splits the path into a base folder and the rest, then tries the spelling as given, then a
 * remembered match, and only then searches the directories ignoring case. Drive roots are shared
 * by every look-up and have to be installed first, since a path on a drive without a root maps to
 * nothing. The remembered matches are shared too, under a mutex. The name check and the escaping
 * for display walk text the same way, one surrogate pair at a time.
 */
#include "platform/paths.h"

#include "platform/station_error.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace paths {
namespace {

// A local static is built at its first use, so the roots exist even when code running before
// main() asks for them.
DriveRoots& installedRoots() {
    static DriveRoots roots;
    return roots;
}

QString driveRoot(QChar drive) {
    const auto root = installedRoots().find(drive.toUpper());
    return root == installedRoots().end() ? QString() : root->second;
}

bool statPath(const QString& localPath, struct stat& status) {
    return ::stat(QFile::encodeName(localPath).constData(), &status) == 0;
}

// A base that already ends in a slash, such as "/", gets no second one: "/" and "tmp" give "/tmp".
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A station path split where case matching begins: the drive root (or "/" or "." for a native
// path) and the components under it, slashes turned.
struct Mapped {
    QString base;
    QString rest;

    // A relative path comes back without a leading "./", so that it stays equal to what the caller
    // wrote and withLocalPath() can tell that nothing was mapped.
    QString joinedPath() const {
        if (base == QLatin1String(".")) {
            return rest.isEmpty() ? base : rest;
        }
        return rest.isEmpty() ? base : joined(base, rest);
    }
};

// With C mapped to /srv/c, "c:\Data\a.xls" becomes base "/srv/c" and rest "Data/a.xls". Keeping
// the two apart confines case matching to the rest; the base is taken as it stands.
std::optional<Mapped> map(const QString& stationPath) {
    QString path = stationPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The slash after the colon is optional, so "c:a.xls" is taken from the drive's root just like
    // "c:\a.xls".
    static const QRegularExpression drivePrefix(QStringLiteral("^([A-Za-z]):/?"));
    const QRegularExpressionMatch drive = drivePrefix.match(path);
    if (drive.hasMatch()) {
        const QString root = driveRoot(drive.captured(1).at(0));
        if (root.isEmpty()) {
            return std::nullopt;
        }
        return Mapped{root, path.mid(drive.capturedLength())};
    }
    if (path.startsWith(QLatin1Char('/'))) {
        return Mapped{QStringLiteral("/"), path.mid(1)};
    }
    return Mapped{QStringLiteral("."), path};
}

// The single entry of `folder` equal to `name` ignoring case; empty when there is none or more
// than one (then only the exact name would do).
QString entryIgnoringCase(const QString& folder, const QString& name) {
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                       QDir::System | QDir::NoDotAndDotDot);
    QString found;
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            if (!found.isEmpty()) {
                return {};
            }
            found = entry;
        }
    }
    return found;
}

// The path with each component missing in its exact case replaced by its case-insensitive
// match, up to the first component that has none.
QString matchIgnoringCase(const Mapped& mapped) {
    QString resolved = mapped.base;
    bool matching = true;
    struct stat status;
    for (const QString& component : mapped.rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString exact = joined(resolved, component);
        // Once a component has no match, nothing below it can exist, so the remaining ones are
        // appended as written without touching the disk. "." and ".." are kept as they are because
        // the directory listing leaves them out.
        if (!matching || component == QLatin1String(".") || component == QLatin1String("..") ||
            statPath(exact, status)) {
            resolved = exact;
            continue;
        }
        const QString match = entryIgnoringCase(resolved, component);
        matching = !match.isEmpty();
        resolved = matching ? joined(resolved, match) : exact;
    }
    // Drops the "./" that joining onto the base put in front, giving the form joinedPath() has;
    // lookUp() compares the two.
    if (mapped.base == QLatin1String(".") && resolved.startsWith(QLatin1String("./"))) {
        resolved = resolved.mid(2);
    }
    return resolved;
}

// Case-insensitive matches that were found, by mapped path.
QMutex rememberedLock;
QHash<QString, QString> remembered;

// The local path of `stationPath` and, in `status`, what is there; false when nothing is.
bool lookUp(const QString& stationPath, QString& local, struct stat& status) {
    const std::optional<Mapped> split = map(stationPath);
    if (!split) {
        local.clear();
        return false;
    }
    const QString mapped = split->joinedPath();
    local = mapped;
    if (statPath(mapped, status)) {
        return true;
    }
    // Paths spelt as on disk have returned by now without taking the lock. It is held through the
    // directory search below, so other threads that need a search wait for this one.
    QMutexLocker lock(&rememberedLock);
    const auto match = remembered.constFind(mapped);
    if (match != remembered.constEnd()) {
        local = *match;
        if (statPath(local, status)) {
            return true;
        }
        // The remembered file is gone or renamed; the stale entry is dropped and the directories
        // are searched afresh.
        remembered.erase(match);
    }
    local = matchIgnoringCase(*split);
    // An unchanged path has already failed its stat above and needs no second one. Misses are not
    // remembered, so a file that appears later is found. `local` keeps the best path even on
    // failure, which localPath() hands on.
    if (local == mapped || !statPath(local, status)) {
        return false;
    }
    remembered.insert(mapped, local);
    return true;
}

}  // namespace

// The roots are read without a lock, so this has to be done before another thread maps a path.
void setDriveRoots(DriveRoots roots) {
    installedRoots() = std::move(roots);
}

const DriveRoots& driveRoots() {
    return installedRoots();
}

QString mappedPath(const QString& stationPath) {
    const std::optional<Mapped> split = map(stationPath);
    return split ? split->joinedPath() : QString();
}

FileIdentity identityOf(const struct stat& status) {
    // The seconds are widened to 64 bits before they are multiplied; 2 s and 5 ns give
    // 2,000,000,005.
    return {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
            std::int64_t(status.st_size),
            std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

QString localPath(const QString& stationPath) {
    QString local;
    struct stat status;
    // The result is ignored on purpose: for a file yet to be created, `local` still holds the
    // folders as they are spelt on disk. With "Data" on disk, "c:\data\New.txt" gives
    // "<root>/Data/New.txt".
    lookUp(stationPath, local, status);
    return local;
}

std::optional<FoundFile> findFile(const QString& stationPath) {
    QString local;
    struct stat status;
    // stat follows symbolic links, so the type tested is that of the link's target.
    if (!lookUp(stationPath, local, status) || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FoundFile{local, identityOf(status)};
}

bool isBidiControlOrInvisible(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0x200B || u == 0x2060 || u == 0xFEFF;
}

namespace {

// The characters of `text` with each surrogate pair as one, and whether it is a lone surrogate.
template <typename Visit>
void forEachCharacter(const QString& text, Visit visit) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            visit(text.mid(i, 2), false);
            ++i;
        } else {
            visit(QString(c), c.isSurrogate());
        }
    }
}

bool hidden(QChar c) {
    return c.category() == QChar::Other_Control || isBidiControlOrInvisible(c);
}

QString escaped(QChar c) {
    return c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

// Why `name` cannot name the report file, or nothing.
QString reportNameProblem(const QString& name) {
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("it is \"%1\", which names a folder").arg(name);
    }
    QString problem;
    // The first offending character decides the message; later ones are skipped. For a surrogate
    // pair `c` is its high half, which matches none of the cases, so characters such as emoji
    // pass.
    forEachCharacter(name, [&](const QString& character, bool lone) {
        if (!problem.isEmpty()) {
            return;
        }
        const QChar c = character[0];
        if (lone) {
            problem = QStringLiteral("it holds a lone surrogate %1, which no file name can hold")
                          .arg(escaped(c));
        } else if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')) {
            problem = QStringLiteral("it holds \"%1\", which separates folders or drives").arg(c);
        } else if (c.category() == QChar::Other_Control) {
            problem = QStringLiteral("it holds the control character %1").arg(escaped(c));
        } else if (isBidiControlOrInvisible(c)) {
            problem =
                QStringLiteral("it holds the invisible or reordering character %1").arg(escaped(c));
        }
    });
    constexpr qsizetype kLongestFileName = 255;
    // The limit counts encoded bytes, not characters. In UTF-8, 251 ASCII letters just fit with
    // ".txt" (255), while 126 letters "é" make 256 and are refused.
    const qsizetype bytes = QFile::encodeName(name + QStringLiteral(".txt")).size();
    if (problem.isEmpty() && bytes > kLongestFileName) {
        problem = QStringLiteral(
                      "with \".txt\" it is %1 bytes long, more than the %2 a file name "
                      "may have")
                      .arg(bytes)
                      .arg(kLongestFileName);
    }
    return problem;
}

}  // namespace

QString escapedText(const QString& text) {
    QString shown;
    forEachCharacter(text, [&](const QString& character, bool lone) {
        shown += lone || hidden(character[0]) ? escaped(character[0]) : character;
    });
    return shown;
}

void checkProcessName(const QString& name) {
    const QString problem = reportNameProblem(name);
    if (!problem.isEmpty()) {
        // The name is escaped because it may hold the very characters it is refused for. Both
        // arguments go into one arg() call, so a "%2" inside the name is not taken for a
        // placeholder.
        throw StationError(
            ErrorKind::BadProcessName,
            QStringLiteral("%1 cannot name the report file: %2").arg(escapedText(name), problem));
    }
}

QString withLocalPath(const QString& stationPath) {
    const QString local = stationPath.isEmpty() ? QString() : localPath(stationPath);
    // The local path is added only when it tells the reader something: not when the drive has no
    // root, nor when mapping changed nothing.
    return local.isEmpty() || local == stationPath
               ? stationPath
               : stationPath + QStringLiteral(" (") + local + QLatin1Char(')');
}

}  // namespace paths
