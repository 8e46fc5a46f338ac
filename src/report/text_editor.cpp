/*
 * Works out which command opens a text file, without starting it. textEditorCommand takes
 * QUORVANTA_EDITOR first; otherwise defaultApplicationEntry searches the desktop's association
 * lists and installed entries, and execCommand turns the chosen entry's Exec line into a program
 * and arguments. readGroup parses the files for all these steps. installedEntry accepts an entry
 * only when its Exec line parses, and textEditorCommand relies on that when it parses the line
 * again with the real file.
 */
#include "report/text_editor.h"

#include "platform/paths.h"
#include "platform/station_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

namespace {

// A value of a desktop-entry or association file with its escapes (\s \n \t \r \\) resolved.
QString unescapeValue(const QString& raw) {
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (raw.at(i) != QLatin1Char('\\') || i + 1 == raw.size()) {
            value += raw.at(i);
            continue;
        }
        const QChar escaped = raw.at(++i);
        switch (escaped.unicode()) {
            case 's':
                value += QLatin1Char(' ');
                break;
            case 'n':
                value += QLatin1Char('\n');
                break;
            case 't':
                value += QLatin1Char('\t');
                break;
            case 'r':
                value += QLatin1Char('\r');
                break;
            case '\\':
                value += escaped;
                break;
            // Exec values are unescaped twice, here and in execCommand: four backslashes in the
            // file become two here and one inside quotes there.
            default:  // left for the Exec quoting rules (\" \$ \`)
                value += QLatin1Char('\\');
                value += escaped;
                break;
        }
    }
    return value;
}

// The keys of one [group] of a desktop-entry style file; empty when the file is not there.
QHash<QString, QString> readGroup(const QString& path, const QString& group) {
    QHash<QString, QString> keys;
    QFile file(paths::localPath(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return keys;
    }
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // The whole line must match, so any other group header ends the group; if the same
            // header appears again, its keys are added to those already read.
            inGroup = line == header;
            continue;
        }
        // A line with no equals sign, or with nothing before it, is skipped. A translated key such
        // as Name[de] is stored under that full name and leaves Name alone.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a duplicate key wins.
        if (!keys.contains(key)) {
            keys.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
        }
    }
    return keys;
}

// Qt lists the user's own data folder before the system's, and installedEntry depends on that
// order.
QStringList applicationDirs() {
    QStringList dirs;
    for (const QString& dataDir :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        dirs << dataDir + QStringLiteral("/applications");
    }
    return dirs;
}

// The association lists in the order they take precedence, desktop-specific ones first.
QStringList associationLists() {
    QStringList desktops;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // The file names use the lower-case desktop name: "ubuntu:GNOME" makes each folder yield
        // ubuntu-mimeapps.list, gnome-mimeapps.list and then mimeapps.list.
        desktops << desktop.toLower();
    }
    QStringList lists;
    const QStringList dirs =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) +
        applicationDirs();
    for (const QString& dir : dirs) {
        for (const QString& desktop : desktops) {
            lists << dir + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        }
        lists << dir + QStringLiteral("/mimeapps.list");
    }
    return lists;
}

// A missing type gives an empty list, and the usual closing semicolon adds no empty id.
QStringList applicationIds(const QHash<QString, QString>& group, const QString& mimeType) {
    return group.value(mimeType).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The installed entry file of a desktop id; the first one found decides, so a hidden entry in
// the user's folder removes the system's.
QString installedEntry(const QString& desktopId) {
    for (const QString& dir : applicationDirs()) {
        const QString path = dir + QLatin1Char('/') + desktopId;
        if (!QFileInfo(paths::localPath(path)).isFile()) {
            continue;
        }
        const QHash<QString, QString> entry = readGroup(path, QStringLiteral("Desktop Entry"));
        // The trial parse uses no file, icon or name, so an entry whose Exec line is missing,
        // malformed or lacks a program of its own counts as unusable.
        const bool usable = entry.value(QStringLiteral("Hidden")) != QLatin1String("true") &&
                            execCommand(entry.value(QStringLiteral("Exec")), {}).has_value();
        return usable ? path : QString();
    }
    return {};
}

}  // namespace

// Runs in two passes. The explicit defaults of all lists come first, and an id whose entry is
// missing or unusable is passed over for the next. Only when none is left are the added
// associations and then the entries declaring the type considered. An empty result means no
// application was found.
QString defaultApplicationEntry(const QString& mimeType) {
    const QStringList lists = associationLists();
    for (const QString& list : lists) {
        const auto defaults = readGroup(list, QStringLiteral("Default Applications"));
        for (const QString& id : applicationIds(defaults, mimeType)) {
            const QString entry = installedEntry(id);
            if (!entry.isEmpty()) {
                return entry;
            }
        }
    }

    // Removals are gathered from all lists before any candidate is tested, so an id removed in one
    // list is excluded even if another list adds it.
    QStringList removed;
    QStringList candidates;
    for (const QString& list : lists) {
        removed << applicationIds(readGroup(list, QStringLiteral("Removed Associations")),
                                  mimeType);
        candidates << applicationIds(readGroup(list, QStringLiteral("Added Associations")),
                                     mimeType);
    }
    // Every entry that declares the type, read directly: the association cache is often not built.
    for (const QString& dir : applicationDirs()) {
        const QStringList names =
            QDir(paths::localPath(dir))
                .entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            const auto entry =
                readGroup(dir + QLatin1Char('/') + name, QStringLiteral("Desktop Entry"));
            if (entry.value(QStringLiteral("MimeType"))
                    .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                    .contains(mimeType)) {
                candidates << name;
            }
        }
    }
    for (const QString& id : candidates) {
        // Looking the id up again from the first folder lets a user's copy replace or hide the
        // system entry that declared the type.
        const QString entry = removed.contains(id) ? QString() : installedEntry(id);
        if (!entry.isEmpty()) {
            return entry;
        }
    }
    return {};
}

// Splits an Exec line into words and fills in its field codes in a single scan, so spaces in a
// substituted path never split a word. With /tmp/a b.txt, `gedit %U` gives the program gedit and
// the one argument /tmp/a b.txt. Returns nothing for an unclosed quote, a dangling backslash
// inside quotes, a dangling percent sign, an unknown code or an empty program name.
std::optional<EditorCommand> execCommand(const QString& exec, const QString& localFile,
                                         const QString& iconName, const QString& entryName,
                                         const QString& entryPath) {
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: `ed "" x` keeps its empty argument, while
    // repeated spaces add none.
    bool inWord = false;
    bool quoted = false;
    bool fileUsed = false;
    const auto endWord = [&] {
        if (inWord) {
            words << word;
        }
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Inside quotes spaces and percent signs are ordinary text, and a backslash makes the next
        // character literal.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (++i == exec.size()) {
                    return std::nullopt;
                }
                word += exec.at(i);
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            endWord();
        } else if (c != QLatin1Char('%')) {
            word += c;
            inWord = true;
        } else {
            if (++i == exec.size()) {
                return std::nullopt;
            }
            switch (exec.at(i).unicode()) {
                case '%':
                    word += QLatin1Char('%');
                    inWord = true;
                    break;
                case 'f':
                case 'F':
                case 'u':
                case 'U':
                    // Set even when there is no file, since it records that the line has a place
                    // for one. With an empty path inWord is left alone, so a lone %f leaves no
                    // empty argument. The URL codes receive the plain path too.
                    fileUsed = true;
                    if (!localFile.isEmpty()) {
                        word += localFile;
                        inWord = true;
                    }
                    break;
                case 'i':
                    if (!iconName.isEmpty()) {
                        // The icon takes two arguments, so any text before the code is closed as
                        // its own word; the icon name stays open and joins whatever follows
                        // directly.
                        endWord();
                        words << QStringLiteral("--icon");
                        word = iconName;
                        inWord = true;
                    }
                    break;
                case 'c':
                    word += entryName;
                    inWord = true;
                    break;
                case 'k':
                    word += entryPath;
                    inWord = true;
                    break;
                // These codes are accepted but contribute nothing, so an entry using them still
                // works.
                case 'd':
                case 'D':
                case 'n':
                case 'N':
                case 'v':
                case 'm':
                    break;
                default:
                    return std::nullopt;
            }
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    endWord();
    if (words.isEmpty() || words.first().isEmpty()) {
        return std::nullopt;
    }
    // A line without a file code still gets the file, as its last argument: `ed --new` becomes ed,
    // --new, file.
    if (!fileUsed && !localFile.isEmpty()) {
        words << localFile;
    }
    return EditorCommand{words.first(), words.mid(1)};
}

EditorCommand textEditorCommand(const QString& localFile) {
    const QString chosen = qEnvironmentVariable("QUORVANTA_EDITOR");
    if (!chosen.isEmpty()) {
        // The whole value is the program name; it is not split, so spaces in it belong to the
        // name.
        return {chosen, localFile.isEmpty() ? QStringList() : QStringList{localFile}};
    }
    const QString mimeType = QStringLiteral("text/plain");
    const QString entryPath = defaultApplicationEntry(mimeType);
    if (!entryPath.isEmpty()) {
        const auto entry = readGroup(entryPath, QStringLiteral("Desktop Entry"));
        // The dereference needs a parse that succeeds. installedEntry has accepted this Exec line
        // with empty substitutions, and real values only add text, so it holds while the entry
        // file stays unchanged.
        const EditorCommand command = *execCommand(entry.value(QStringLiteral("Exec")), localFile,
                                                   entry.value(QStringLiteral("Icon")),
                                                   entry.value(QStringLiteral("Name")), entryPath);
        if (entry.value(QStringLiteral("Terminal")) != QLatin1String("true")) {
            return command;
        }
        // A terminal editor is started detached with no terminal of its own: give it the
        // system's terminal emulator.
        return {QStringLiteral("x-terminal-emulator"),
                QStringList{QStringLiteral("-e"), command.program} + command.arguments};
    }
    throw StationError(ErrorKind::FileNotFound,
                       QStringLiteral("default application for text/plain (set QUORVANTA_EDITOR)"));
}
