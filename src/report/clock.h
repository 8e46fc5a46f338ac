#pragma once

#include <QString>

// The current date and time of day as text in the system's regional format, read separately.
class Clock {
  public:
    virtual ~Clock() = default;

    virtual QString currentDate() = 0;
    virtual QString currentTime() = 0;
};
