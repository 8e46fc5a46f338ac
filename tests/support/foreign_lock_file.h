#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

// A lock file for serial line `line` in /run/lock, named and laid out as the old lock-file
// convention has it, owned by another user (nobody) and naming a process that has ended: what a
// crashed program, or any local user, can leave behind. Removed when the object goes.
class ForeignLockFile {
  public:
    explicit ForeignLockFile(QString line)
        : path_(QStringLiteral("/run/lock/LCK..") +
                line.replace(QLatin1Char('/'), QLatin1Char('_'))) {
        const pid_t gone = ::fork();
        if (gone == 0) {
            ::_exit(0);
        }
        ::waitpid(gone, nullptr, 0);
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return;
        }
        file.write(QByteArray::number(gone).rightJustified(10) + "\nsomeone\nelsewhere\n");
        file.close();
        made_ = true;
        static_cast<void>(::chown(QFile::encodeName(path_).constData(), 65534, 65534));
    }
    ~ForeignLockFile() {
        if (made_) {
            QFile::remove(path_);
        }
    }
    ForeignLockFile(const ForeignLockFile&) = delete;
    ForeignLockFile& operator=(const ForeignLockFile&) = delete;

    // False when /run/lock may not be written here.
    bool made() const { return made_; }
    const QString& path() const { return path_; }

  private:
    QString path_;
    bool made_ = false;
};
