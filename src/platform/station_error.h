#pragma once

#include <QString>

#include <stdexcept>

// The one error type of the station. Every procedure that meets a failure throws it; the window's
// entry points catch it, show it to the operator and end the program.
enum class ErrorKind {
    TypeMismatch,
    Overflow,
    FileNotFound,
    PathNotFound,
    InvalidPicture,
    PermissionDenied,
    DiskFull,
    NoCurrentRecord,
    BadFileName,
    NotAWorkbook,
    SheetNotFound,
    ColumnNotFound,
    DeviceError,
    InputOutputError,
    NotARegularFile,
    NoTextEditor,
    EditorNotStarted,
    BadSetting,
    // Said as "Another station is running on <folder> (process <pid>)".
    AnotherStation,
    BadProcessName,
    TooManySymbolicLinks,
};

// The words the operator reads first, e.g. "Type mismatch".
QString errorKindText(ErrorKind kind);

class StationError : public std::runtime_error {
  public:
    // `where` names the place: a column and data row with the cell's text, or a file path.
    StationError(ErrorKind kind, const QString& where);

    ErrorKind kind() const { return kind_; }
    const QString& where() const { return where_; }
    // "<kind>: <where>", the text the operator sees.
    QString message() const;

  private:
    ErrorKind kind_;
    QString where_;
};
