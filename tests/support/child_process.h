#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

// A program a test starts, which ends with the test however the test ends (a failed assertion, a
// crash, ctest's kill at a timeout): the kernel kills it when the thread that started it is gone.
// A program that changes its user drops this signal, so such programs are started through
// `setpriv --pdeathsig KILL` after the change, and a broker started as root keeps root.
class ChildProcess : public QProcess {
  public:
    ChildProcess() {
        const pid_t test = ::getpid();
        setChildProcessModifier([test] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The test ended before the signal was set.
            if (::getppid() != test) {
                ::_exit(127);
            }
        });
    }
};

// A program Debian keeps in /usr/sbin or /sbin (mosquitto), which an ordinary user's PATH lacks;
// empty when it is nowhere.
inline QString systemProgram(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(
                                  name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                            : onPath;
}
