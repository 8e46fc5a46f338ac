#pragma once

#include <QChar>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

struct stat;

// Station paths are kept as the workbook and the window write them ("c:\Quorvanta\I-O.xls") and
// mapped to the local file system only here, where a file is looked up, opened or created.
namespace paths {

// The folder that stands for each drive letter (upper case).
using DriveRoots = std::map<QChar, QString>;

// Set once at program start (StationSettings::driveRoots); until then no drive has a root.
void setDriveRoots(DriveRoots roots);
const DriveRoots& driveRoots();

// The local path for a station path with the drive mapped and the slashes turned, letter case
// as written; no file system access. A drive prefix "X:\" maps to the root of drive X. Empty for
// a drive that has no root here.
QString mappedPath(const QString& stationPath);

// The local path for a station path: the mapped path when something is there with that exact
// case; else, component by component, the one directory entry that matches ignoring case. A
// case-insensitive match is remembered and costs one stat at the next look-up while it is still
// there. A native path passes through with only that case matching.
QString localPath(const QString& stationPath);

// A station path for a message, with the local file it names beside it:
// "c:\Quorvanta\I-O.xls (/home/op/Quorvanta/I-O.xls)"; an empty or native path, or one on a
// drive with no root here, alone.
QString withLocalPath(const QString& stationPath);

// What a regular file is at one moment: when any of it differs, the file has changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity in a stat result.
FileIdentity identityOf(const struct stat& status);

struct FoundFile {
    QString localPath;
    FileIdentity identity;
};

// The file-existence test: finds a regular file, or a symlink to one; a directory does not
// count. A name starting with a dot is an ordinary file. One stat when the path is spelt as on
// disk or its case-insensitive match is remembered.
std::optional<FoundFile> findFile(const QString& stationPath);

inline bool fileExists(const QString& stationPath) {
    return findFile(stationPath).has_value();
}

// Refuses a process name that cannot name the report file "<name>.txt" in its folder, or could
// steer it out of the folder or disguise what it is: one with "/", "\", ":", a control
// character, a bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069),
// an invisible character (U+200B, U+2060, U+FEFF) or a lone surrogate, one that is "." or "..",
// or one longer with ".txt" than a file name may be. The joiners U+200C and U+200D and the soft
// hyphen are allowed: real words use them. The empty name is allowed. Throws StationError
// (BadProcessName): "Name of process: <escaped name> cannot name the report file: <why>".
void checkProcessName(const QString& name);

// Whether `c` is a bidirectional control or an invisible character as checkProcessName() means.
bool isBidiControlOrInvisible(QChar c);

// Text as a terminal or a message box shows it safely: control characters, the characters that
// reorder or hide text and lone surrogates written as \xHH or \uHHHH.
QString escapedText(const QString& text);

}  // namespace paths
