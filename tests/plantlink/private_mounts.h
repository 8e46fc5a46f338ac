#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Why this test program has no mount namespace of its own (not root, say); empty when it has one.
QString privateMountsRefused();

// Takes every free page of the file system that holds `fillerPath` (a small tmpfs of the test's
// own) with that file; false when it could not be made.
inline bool fillFileSystem(const QString& fillerPath) {
    const int fd =
        ::open(QFile::encodeName(fillerPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
    }
    ::close(fd);
    return true;
}
