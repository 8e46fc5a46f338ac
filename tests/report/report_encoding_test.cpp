#include "report/report_encoding.h"

#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

void writeBytes(const QString& localPath, const QByteArray& bytes) {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << localPath.toStdString();
    file.write(bytes);
}

TEST(ReportEncodingTest, EncodesIntoTheNamedCodePageWithQuestionMarksForWhatItCannotHold) {
    const struct {
        const char* name;
        QString encoding;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 default", QString(), QStringLiteral("Насос é"),
         QByteArray("\xd0\x9d\xd0\xb0\xd1\x81\xd0\xbe\xd1\x81 \xc3\xa9")},
        {"Cyrillic in windows-1251", QStringLiteral("windows-1251"), QStringLiteral("Насос 1"),
         QByteArray("\xcd\xe0\xf1\xee\xf1 1")},
        {"Western in windows-1252", QStringLiteral("windows-1252"), QStringLiteral("Café €"),
         QByteArray("Caf\xe9 \x80")},
        {"outside the code page", QStringLiteral("windows-1252"), QStringLiteral("Насос 1"),
         QByteArray("????? 1")},
        {"outside the plane", QStringLiteral("windows-1251"), QStringLiteral("a\U0001F600b"),
         QByteArray("a?b")},
        {"line end kept", QStringLiteral("windows-1251"), QStringLiteral("x\r\n"),
         QByteArray("x\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReportEncoding> encoding =
            c.encoding.isEmpty() ? ReportEncoding() : ReportEncoding::named(c.encoding);
        ASSERT_TRUE(encoding.has_value());
        EXPECT_EQ(encoding->encode(c.text), c.bytes);
    }
}

TEST(ReportEncodingTest, KnowsOnlyNamesThatIconvKnows) {
    EXPECT_TRUE(ReportEncoding::named(QStringLiteral("windows-1251")).has_value());
    EXPECT_TRUE(ReportEncoding::named(QStringLiteral("CP1252")).has_value());
    EXPECT_FALSE(ReportEncoding::named(QStringLiteral("klingon-1")).has_value());
    EXPECT_FALSE(ReportEncoding::named(QString()).has_value());
}

TEST(ReportEncodingTest, TailCheckTellsUtf8FromAnEightBitCodePage) {
    const QByteArray cyrillic1251("\xcd\xe0\xf1\xee\xf1 1\r\n");
    const QByteArray cyrillicUtf8 = QStringLiteral("Насос 1\r\n").toUtf8();
    const struct {
        const char* name;
        QByteArray bytes;
        bool utf8;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "18.12.2026 | 11:05:00 |   Start\r\n", true},
        {"UTF-8", cyrillicUtf8, true},
        {"windows-1251", cyrillic1251, false},
        {"windows-1251 long ago, UTF-8 in the last 64 KiB",
         cyrillic1251 + QByteArray(70 * 1024, 'a'), true},
        {"tail begins inside a character", QByteArray(1, 'a') + cyrillicUtf8.repeated(8000), true},
        {"UTF-8 then windows-1251 at the end", cyrillicUtf8 + cyrillic1251, false},
    };
    TempDrive drive;
    const QString path = drive.local(QStringLiteral("report.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        EXPECT_EQ(reportTailIsUtf8(path), c.utf8);
    }
    EXPECT_TRUE(reportTailIsUtf8(drive.local(QStringLiteral("missing.txt"))));
}

}  // namespace
