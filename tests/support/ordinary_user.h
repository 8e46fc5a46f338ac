#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <unistd.h>

// The user a program under test runs as, so that permissions bind it as they bind an operator:
// nobody when the test runs as root, which passes every permission and a tty's exclusive mode.
inline constexpr uid_t kOrdinaryUser = 65534;

// Put before a program to run it as the ordinary user, ended with the test; nothing when the
// test is not root, and so already runs as one.
inline QStringList asOrdinaryUser() {
    if (::geteuid() != 0) {
        return {};
    }
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--pdeathsig=KILL")};
}

// Gives `root` and everything under it (symlinks themselves, not their targets) to the ordinary
// user; nothing to do when the test is not root.
inline void giveToOrdinaryUser(const QString& root) {
    if (::geteuid() != 0) {
        return;
    }
    static_cast<void>(::chown(QFile::encodeName(root).constData(), kOrdinaryUser, kOrdinaryUser));
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        static_cast<void>(
            ::lchown(QFile::encodeName(entries.next()).constData(), kOrdinaryUser, kOrdinaryUser));
    }
}
