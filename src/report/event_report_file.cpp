#include "report/event_report_file.h"

#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/station_error.h"
#include "report/clock.h"
#include "report/report_encoding.h"

#include <unistd.h>

#include <cerrno>

namespace event_report {
namespace {

const QLatin1String kLineEnd("\r\n");

}  // namespace

// When a write fails part way (disk full, an I/O error), the file is cut back to its length
// before this append. What was written before is never touched.
void appendWhole(const QString& reportPath, const QString& text, const ReportEncoding& encoding) {
    const QString localPath = paths::localPath(reportPath);
    if (localPath.isEmpty()) {
        throw StationError(ErrorKind::PathNotFound, reportPath);
    }
    RegularFile file(localPath, RegularFile::Access::Append, ErrorKind::PathNotFound, localPath);
    const QByteArray bytes = encoding.encode(text);
    const off_t lengthBefore = ::lseek(file.descriptor(), 0, SEEK_END);
    if (lengthBefore < 0) {
        file.fail(errno);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(file.descriptor(), bytes.constData() + written, bytes.size() - written);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (written > 0) {
                // The entry's own error is the one to report, whether or not the cut succeeds.
                [[maybe_unused]] const int cut = ::ftruncate(file.descriptor(), lengthBefore);
            }
            file.fail(error);
        }
        written += count;
    }
    file.close();
}

QString header(const QString& processName) {
    const QString title = QStringLiteral("              Report      ");
    const QString toNextPrintZone(2, QLatin1Char(' '));
    const QString rule(90, QLatin1Char('_'));
    return title + toNextPrintZone + processName + kLineEnd + rule + kLineEnd +
           QStringLiteral("Date | Time | Events") + kLineEnd + rule + kLineEnd;
}

QString entryLine(const QString& date, const QString& time, const QString& entryText) {
    return date + QStringLiteral(" | ") + time + QStringLiteral(" | ") + entryText + kLineEnd;
}

namespace {

// The date is read before the time, so an entry just at midnight may carry the day before.
QString datedEntryLine(const QString& entryText, Clock& clock) {
    const QString date = clock.currentDate();
    const QString time = clock.currentTime();
    return entryLine(date, time, entryText);
}

}  // namespace

void start(const QString& reportPath, const QString& processName, Clock& clock,
           const ReportEncoding& encoding) {
    paths::checkProcessName(processName);
    const bool firstStart = !paths::fileExists(reportPath);
    appendWhole(reportPath,
                (firstStart ? header(processName) : QString()) +
                    datedEntryLine(QStringLiteral("  Start"), clock),
                encoding);
}

void append(const QString& reportPath, const QString& entryText, Clock& clock,
            const ReportEncoding& encoding) {
    appendWhole(reportPath, datedEntryLine(entryText, clock), encoding);
}

QString utf8Mismatch(const QString& reportPath) {
    const QString localPath = paths::localPath(reportPath);
    if (localPath.isEmpty() || reportTailIsUtf8(localPath)) {
        return {};
    }
    return QStringLiteral(
               "Report %1 is not UTF-8: set QUORVANTA_REPORT_ENCODING (e.g. "
               "windows-1251) to continue it in its own encoding")
        .arg(localPath);
}

}  // namespace event_report
