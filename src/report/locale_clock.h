#pragma once

#include "report/clock.h"

#include <QLocale>

// The real clock: the date in the locale's short form, the time of day with seconds in the
// locale's form.
class LocaleClock : public Clock {
  public:
    explicit LocaleClock(const QLocale& locale = QLocale::system());

    QString currentDate() override;
    QString currentTime() override;

  private:
    QLocale locale_;
    QString timeFormat_;
};

// The locale's long time format without its time-zone part: the locale's own order of hours,
// minutes, seconds and day period.
QString timeOfDayFormat(const QLocale& locale);
