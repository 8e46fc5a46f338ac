#include "fieldio/device_access.h"

#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

// /proc/locks has a line per lock, about 60 bytes; a machine with more locks than this is not
// searched to its end.
constexpr int kMaximumLockLines = 100000;
constexpr qint64 kMaximumLockLine = 512;
constexpr qint64 kMaximumProcessName = 64;

QString groupName(gid_t group) {
    const struct group* entry = ::getgrgid(group);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(group);
}

// Whether this process has `group` among its groups (a membership added since the login has
// not reached it).
bool inGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    return false;
}

// The PID of a flock in a line of /proc/locks ("1: FLOCK  ADVISORY  WRITE 1234 00:19:10 0 EOF")
// on that file, or 0. Waiting requests ("1: -> FLOCK ...") hold nothing.
qint64 flockPid(const QByteArray& line, dev_t fileSystem, ino_t inode) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "FLOCK") {
        return 0;
    }
    const QList<QByteArray> file = fields[5].split(':');
    bool majorOk = false;
    bool minorOk = false;
    bool inodeOk = false;
    if (file.size() != 3 || file[0].toUInt(&majorOk, 16) != ::major(fileSystem) || !majorOk ||
        file[1].toUInt(&minorOk, 16) != ::minor(fileSystem) || !minorOk ||
        file[2].toULongLong(&inodeOk) != inode || !inodeOk) {
        return 0;
    }
    bool pidOk = false;
    const qint64 pid = fields[4].toLongLong(&pidOk);
    return pidOk && pid > 0 ? pid : 0;
}

}  // namespace

QString devicePermissionProblem(const QString& device) {
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        return QStringLiteral("permission denied");
    }
    const QString group = groupName(status.st_gid);
    if (!inGroup(status.st_gid)) {
        if (status.st_gid == 0) {
            return QStringLiteral(
                "permission denied; the device is root's alone (group root): an administrator "
                "gives a group such as dialout access to it, with a udev rule "
                "(GROUP=\"dialout\", MODE=\"0660\") or, until it is plugged in again, chgrp "
                "and chmod g+rw; then add the user to that group");
        }
        return QStringLiteral(
                   "permission denied; add the user to the group %1 (the device's "
                   "group), then log in again")
            .arg(group);
    }
    return QStringLiteral(
               "permission denied, though the user is in the device's group %1 "
               "(mode %2)")
        .arg(group, QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0'));
}

QString flockHolder(dev_t fileSystem, ino_t inode, bool& ownProcess) {
    ownProcess = false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A file of /proc has no size, so atEnd() is no use: the table ends at an empty read.
    qint64 pid = 0;
    QByteArray line;
    for (int n = 0;
         n < kMaximumLockLines && pid == 0 && !(line = locks.readLine(kMaximumLockLine)).isEmpty();
         ++n) {
        pid = flockPid(line, fileSystem, inode);
    }
    if (pid == 0) {
        return {};
    }
    ownProcess = pid == ::getpid();
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString processName =
        name.open(QIODevice::ReadOnly)
            ? QString::fromLocal8Bit(name.read(kMaximumProcessName).trimmed())
            : QString();
    return processName.isEmpty() ? QStringLiteral("PID %1").arg(pid)
                                 : QStringLiteral("%1, PID %2").arg(processName).arg(pid);
}
