#pragma once

#include <QString>
#include <QStringList>

// Starts another program as a new process, detached, without a shell and without waiting.
class EditorLauncher {
  public:
    virtual ~EditorLauncher() = default;

    virtual void startDetached(const QString& program, const QStringList& arguments) = 0;
};
