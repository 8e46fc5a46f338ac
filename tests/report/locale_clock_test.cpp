/*
 * Checks the time format that the report clock derives from a locale, and that its date and time
 * readings come in that locale's form.
 */
#include "report/locale_clock.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTime>

namespace {

TEST(LocaleClockTest, TimeOfDayHasSecondsAndNoZone) {
    // Quoted or plain literal text, such as the Bulgarian suffix and the Japanese unit signs,
    // belongs to the format and must survive when the zone is dropped.
    const struct {
        const char* locale;
        QString format;
    } cases[] = {
        {"C", "HH:mm:ss"},         {"de_DE", "HH:mm:ss"},    {"en_US", "h:mm:ss AP"},
        {"fi_FI", "H.mm.ss"},      {"zh_CN", "HH:mm:ss"},    {"fa_IR", "H:mm:ss"},
        {"bg_BG", "H:mm:ss 'ч'."}, {"ja_JP", "H時mm分ss秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(timeOfDayFormat(QLocale(QString::fromLatin1(c.locale))), c.format);
    }
}

TEST(LocaleClockTest, ReadsInTheLocalesForms) {
    LocaleClock clock{QLocale(QStringLiteral("de_DE"))};
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d$"))
                    .match(clock.currentDate())
                    .hasMatch())
        << clock.currentDate().toStdString();
    const QString time = clock.currentTime();
    // The whole string must parse, so a leftover zone or an hour of 25 fails.
    EXPECT_TRUE(QTime::fromString(time, QStringLiteral("HH:mm:ss")).isValid())
        << time.toStdString();
}

}  // namespace
