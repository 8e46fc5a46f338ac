/*
 * Tests report encodings from the single conversion up to the whole station. The first tests check
 * encode(), named() and the check of a file's tail on small tables of bytes. The station test then
 * continues or begins a report and has iconv read the result, so the bytes are judged by a program
 * other than the code under test. The last test covers the setting read at startup, where an
 * unknown name must give an error and no encoding.
 */
#include "report/report_encoding.h"
#include "app/window_main.h"
#include "plantlink/plant_payloads.h"
#include "platform/station_settings.h"

#include "station_fixture.h"
#include "temp_drive.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>

namespace {

// Truncates first, so a loop can use one path for all its cases. A failed ASSERT leaves only this
// helper, not the test that called it.
void writeBytes(const QString& localPath, const QByteArray& bytes) {
    QFile file(localPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << localPath.toStdString();
    file.write(bytes);
}

QByteArray readBytes(const QString& localPath) {
    QFile file(localPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file as the system's iconv reads it from `encoding`; empty when iconv finds a byte that
// does not belong there.
QString readWithIconv(const QString& localPath, const QString& encoding) {
    const ProgramRun iconv = runProgram(
        QStringLiteral("iconv"),
        {QStringLiteral("-f"), encoding, QStringLiteral("-t"), QStringLiteral("UTF-8"), localPath});
    return iconv.exitCode == 0 ? iconv.out : QString();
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
        // An empty name in the table means the default encoding, which needs the constructor
        // because named() refuses an empty name.
        const std::optional<ReportEncoding> encoding =
            c.encoding.isEmpty() ? ReportEncoding() : ReportEncoding::named(c.encoding);
        ASSERT_TRUE(encoding.has_value());
        EXPECT_EQ(encoding->encode(c.text), c.bytes);
    }
}

// The empty name is refused like an unknown one, so a caller with an optional setting must deal
// with the empty case before asking named().
TEST(ReportEncodingTest, KnowsOnlyNamesThatIconvKnows) {
    EXPECT_TRUE(ReportEncoding::named(QStringLiteral("windows-1251")).has_value());
    EXPECT_TRUE(ReportEncoding::named(QStringLiteral("CP1252")).has_value());
    EXPECT_FALSE(ReportEncoding::named(QStringLiteral("klingon-1")).has_value());
    EXPECT_FALSE(ReportEncoding::named(QString()).has_value());
}

TEST(ReportEncodingTest, TailCheckTellsUtf8FromAnEightBitCodePage) {
    // Not valid UTF-8: 0xcd announces a two-byte character, but 0xe0 after it is not a
    // continuation byte.
    const QByteArray cyrillic1251("\xcd\xe0\xf1\xee\xf1 1\r\n");
    const QByteArray cyrillicUtf8 = QStringLiteral("Насос 1\r\n").toUtf8();
    const struct {
        const char* name;
        QByteArray bytes;
        // Pure ASCII and an empty file count as UTF-8. In the "long ago" case 9 old bytes are
        // followed by 71680 letters, so the last 65536 bytes hold none of the old ones and the
        // answer is true.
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
    // A missing file counts as UTF-8 too, so a report that is yet to be created gives no cause for
    // a hint.
    EXPECT_TRUE(reportTailIsUtf8(drive.local(QStringLiteral("missing.txt"))));
}

// A report carried over from a station that wrote windows-1251.
const QByteArray kCyrillicReport1251 =
    QByteArray("              Report        \xcd\xe0\xf1\xee\xf1\xed\xe0\xff\r\n") +
    QByteArray("18.12.2026 | 11:00:00 | \xcd\xe0\xf1\xee\xf1 1 \xe2\xea\xeb\xfe\xf7\xe5\xed\r\n");

// The hint is expected only when an existing report is not UTF-8 and no encoding was set. Even
// then the station goes on writing, and the new entry follows in UTF-8.
TEST(ReportEncodingTest, StationContinuesAReportInTheEncodingItIsTold) {
    const QString kStationReport = QStringLiteral("c:\\Quorvanta\\Насосная.txt");
    const QString kHint = QStringLiteral(
        " is not UTF-8: set QUORVANTA_REPORT_ENCODING (e.g. windows-1251) to continue it in its "
        "own encoding");
    const struct {
        const char* name;
        // Null and empty differ here: isNull() decides below whether a file is written before the
        // station starts.
        QByteArray before;  // absent file when null
        QString encoding;
        // Empty for the report that ends up holding two encodings, since no single name would read
        // all of it correctly.
        QString readAs;  // iconv's name of what the whole file must read as
        bool hint;
    } cases[] = {
        {"windows-1251 report continued in windows-1251", kCyrillicReport1251,
         QStringLiteral("windows-1251"), QStringLiteral("windows-1251"), false},
        {"windows-1251 report without the setting", kCyrillicReport1251, QString(), QString(),
         true},
        {"UTF-8 report stays UTF-8",
         QStringLiteral("              Report        Насосная\r\nНасос 1 включён\r\n").toUtf8(),
         QString(), QStringLiteral("UTF-8"), false},
        {"new report in UTF-8", QByteArray(), QString(), QStringLiteral("UTF-8"), false},
        {"new report in windows-1251 from its title line", QByteArray(),
         QStringLiteral("windows-1251"), QStringLiteral("windows-1251"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDrive drive;
        drive.makeDir(QStringLiteral("Quorvanta"));
        const QString local = drive.local(QStringLiteral("Quorvanta/Насосная.txt"));
        if (!c.before.isNull()) {
            writeBytes(local, c.before);
        }
        TestStation station;
        if (!c.encoding.isEmpty()) {
            // Set before startReport(), which already writes to the file: the title line of a new
            // report must be in this encoding too.
            station.assembly->report.encoding = *ReportEncoding::named(c.encoding);
        }
        // A known text in the label, so that finding it unchanged after the start proves that no
        // hint was shown.
        station.form->Label3->setText(QStringLiteral("..."));
        station.startReport(QStringLiteral("Насосная"), kStationReport);
        // Taken before the next entry is appended, so the comparison sees what the start itself
        // left in the label.
        const QString afterStart = station.form->Label3->text();
        station.core->AppendReportEntry(QStringLiteral("Насос 2 включён"), EventKind::Change);

        const QByteArray bytes = readBytes(local);
        // What was in the report must stay byte for byte at its beginning. For a new report the
        // prefix is empty and this holds by itself.
        EXPECT_TRUE(bytes.startsWith(c.before.isNull() ? QByteArray() : c.before));
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_EQ(afterStart,
                  c.hint ? QStringLiteral("Report ") + local + kHint : QStringLiteral("..."));
        if (!c.readAs.isEmpty()) {
            // Almost any byte is valid in windows-1251, so iconv's success says little there; the
            // comparisons of the text below are what catch an entry written in another encoding.
            const QString text = readWithIconv(local, c.readAs);
            EXPECT_TRUE(text.contains(QStringLiteral("Насосная\r\n"))) << text.toStdString();
            EXPECT_TRUE(
                text.endsWith(QStringLiteral(" |   Start\r\n18.12.2026 | 11:05:00 | Насос 2 "
                                             "включён\r\n")))
                << text.toStdString();
        } else {
            // Appended as before, in UTF-8, after the operator was told.
            EXPECT_TRUE(bytes.endsWith(QStringLiteral("Насос 2 включён\r\n").toUtf8()));
        }
    }
}

// An unset name is no error and gives UTF-8. An unknown one gives an empty result and exactly one
// message, which repeats the variable with its value so the operator can see what to correct.
TEST(ReportEncodingTest, AnUnknownEncodingStopsTheStationBeforeItsWindowOpens) {
    StationSettings settings;
    RecordingErrorDisplay errors;
    settings.reportEncoding = QStringLiteral("windows-1251");
    EXPECT_TRUE(reportEncodingOrComplain(settings, errors).has_value());
    settings.reportEncoding.clear();
    EXPECT_TRUE(reportEncodingOrComplain(settings, errors)->isUtf8());
    // Checked before the failing call, to show that both valid settings passed without a message.
    EXPECT_TRUE(errors.shown.isEmpty());

    settings.reportEncoding = QStringLiteral("klingon-1");
    EXPECT_FALSE(reportEncodingOrComplain(settings, errors).has_value());
    // ASSERT, because the next check reads the first element.
    ASSERT_EQ(errors.shown.size(), 1);
    EXPECT_TRUE(
        errors.shown[0].second.contains(QStringLiteral("QUORVANTA_REPORT_ENCODING=klingon-1")))
        << errors.shown[0].second.toStdString();
}

}  // namespace
