#pragma once

#include <QString>

// Shows a file in the desktop's text editor, started detached: the station does not wait for it.
class TextEditor {
  public:
    virtual ~TextEditor() = default;

    // Opens `localFile`, or the editor with no file when it is empty. Throws StationError when
    // no editor can be started.
    virtual void open(const QString& localFile) = 0;
};
