#include "fieldio/device_access.h"

#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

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

}  // namespace

QString devicePermissionProblem(const QString& device) {
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        return QStringLiteral("permission denied");
    }
    const QString group = groupName(status.st_gid);
    if (!inGroup(status.st_gid)) {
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
