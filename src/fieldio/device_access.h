#pragma once

#include <QString>

#include <sys/types.h>

// Why the user may not open `device`, naming the group the device really has (dialout on Debian,
// uucp or another elsewhere), e.g. "permission denied; add the user to the group dialout (the
// device's group), then log in again". A device of root's own group is no group to join: the
// text says how an administrator gives one access instead.
QString devicePermissionProblem(const QString& device);

// The process that holds a flock on the file `inode` of the file system `fileSystem` (a stat's
// st_ino and st_dev), as the system's lock table shows it: "quorvanta, PID 1234"; its PID alone
// when its name cannot be read; empty when no such lock is seen. `ownProcess` tells whether the
// holder is this very process.
QString flockHolder(dev_t fileSystem, ino_t inode, bool& ownProcess);
