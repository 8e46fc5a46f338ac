#pragma once

#include <QString>

// Why the user may not open `device`, naming the group the device really has (dialout on Debian,
// uucp or another elsewhere), e.g. "permission denied; add the user to the group dialout (the
// device's group), then log in again".
QString devicePermissionProblem(const QString& device);
