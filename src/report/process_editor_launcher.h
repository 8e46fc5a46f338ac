#pragma once

#include "report/editor_launcher.h"

// Starts the program itself, detached and without a shell, so no argument is ever interpreted.
class ProcessEditorLauncher : public EditorLauncher {
  public:
    void startDetached(const QString& program, const QStringList& arguments) override;
};
