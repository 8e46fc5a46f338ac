/*
 * Supplies date and time text from one locale. The constructor derives the time format once with
 * timeOfDayFormat, and currentTime reuses it on each call, while currentDate uses the locale's
 * short format directly.
 */
#include "report/locale_clock.h"

#include <QDate>
#include <QTime>

namespace {

bool opensZone(QChar c) {
    return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char('[');
}

bool closesZone(QChar c) {
    return c.isSpace() || c == QLatin1Char(')') || c == QLatin1Char(']');
}

}  // namespace

QString timeOfDayFormat(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        // Quoted text is copied with its quotes, so a letter t inside a literal is not taken for
        // the zone; an unclosed quote runs to the end.
        if (c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype next = end < 0 ? format.size() : end + 1;
            result += format.mid(i, next - i);
            i = next;
        } else if (c == QLatin1Char('t')) {
            // The zone goes together with its brackets and spacing: "HH:mm:ss (t) AP" is cut back
            // to "HH:mm:ss", then the t, the bracket and the space are skipped.
            while (!result.isEmpty() && opensZone(result.back())) {
                result.chop(1);
            }
            while (i < format.size() && format.at(i) == QLatin1Char('t')) {
                ++i;
            }
            while (i < format.size() && closesZone(format.at(i))) {
                ++i;
            }
            // One space rejoins the two sides, giving "HH:mm:ss AP"; a zone at either end needs
            // none.
            if (!result.isEmpty() && i < format.size()) {
                result += QLatin1Char(' ');
            }
        } else {
            result += c;
            ++i;
        }
    }
    return result.trimmed();
}

LocaleClock::LocaleClock(const QLocale& locale)
    : locale_(locale), timeFormat_(timeOfDayFormat(locale)) {}

QString LocaleClock::currentDate() {
    return locale_.toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString LocaleClock::currentTime() {
    return locale_.toString(QTime::currentTime(), timeFormat_);
}
