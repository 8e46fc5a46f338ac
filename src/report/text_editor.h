#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct EditorCommand {
    QString program;
    QStringList arguments;
};

// The command that shows `localFile` (no file when it is empty) in the text editor: the program
// named by $QUORVANTA_EDITOR when that is set, else the desktop's default application for
// text/plain, as the freedesktop MIME association lists choose it. Throws FileNotFound when
// there is neither.
EditorCommand textEditorCommand(const QString& localFile);

// The desktop-entry file (".desktop") of the desktop's default application for `mimeType`, or
// empty when none is installed with a usable Exec line.
QString defaultApplicationEntry(const QString& mimeType);

// The command a desktop entry's Exec value gives for `localFile`: split at blanks outside double
// quotes, field codes expanded (%f %F %u %U to the file, or dropped when there is none; %i, %c,
// %k from the entry; deprecated codes dropped). The file is added at the end when Exec asks for
// none. Nothing when the value is malformed or names no program.
std::optional<EditorCommand> execCommand(const QString& exec, const QString& localFile,
                                         const QString& iconName = {},
                                         const QString& entryName = {},
                                         const QString& entryPath = {});
