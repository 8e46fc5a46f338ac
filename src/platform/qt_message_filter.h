#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// Qt's own warnings that come again with every sound or every lookup ("No audio device detected",
// the runtime directory's notice) would bury the station's lines in the journal. Each of them is
// said the first time only, the notice of a missing XDG_RUNTIME_DIR never; every other message,
// all of the station's own, passes every time.
class RepeatedQtWarnings {
  public:
    // Whether the message should be written: false only for a repeat of one of Qt's own.
    bool shouldWrite(const char* category, const QString& message);

  private:
    static bool isQtOwn(const char* category, const QString& message);

    std::mutex mutex_;  // messages come from the media backend's threads too
    QSet<QString> said_;
};

// Installs the filter for the whole program, in front of Qt's own handler.
void installQtMessageFilter();
