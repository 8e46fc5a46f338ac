#pragma once

#include "report/text_editor.h"

#include <QString>
#include <QStringList>

// The text editor of this desktop, in this order: `chosen`, a command line split into words as a
// shell splits them and run without a shell; else the desktop's default application for text
// files (in the desktop's terminal when it needs one); else the first of `terminalEditors`
// ($VISUAL, $EDITOR), a command line run in the desktop's terminal.
class DesktopTextEditor : public TextEditor {
  public:
    DesktopTextEditor(QString chosen, QStringList terminalEditors);

    void open(const QString& localFile) override;

  private:
    QString chosen_;
    QStringList terminalEditors_;
};
