#include "report/event_report_file.h"

#include "platform/paths.h"
#include "platform/station_error.h"
#include "report/clock.h"

#include <QFile>
#include <QStringEncoder>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace event_report {
namespace {

const QLatin1String kLineEnd("\r\n");

[[noreturn]] void fail(int error, const QString& localPath) {
    ErrorKind kind = ErrorKind::InputOutputError;
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            kind = ErrorKind::PathNotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            kind = ErrorKind::PermissionDenied;
            break;
        case ENOSPC:
        case EDQUOT:
            kind = ErrorKind::DiskFull;
            break;
        case ENAMETOOLONG:
            kind = ErrorKind::BadFileName;
            break;
        default:
            break;
    }
    throw StationError(kind, localPath);
}

// The report opened for appending (created when missing, never truncated), for one operation.
class AppendingFile {
  public:
    explicit AppendingFile(const QString& reportPath) : localPath_(paths::localPath(reportPath)) {
        if (localPath_.isEmpty()) {
            throw StationError(ErrorKind::PathNotFound, reportPath);
        }
        const QByteArray name = QFile::encodeName(localPath_);
        do {
            descriptor_ = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        } while (descriptor_ < 0 && errno == EINTR);
        if (descriptor_ < 0) {
            fail(errno, localPath_);
        }
    }
    ~AppendingFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    void write(const QString& text) {
        QStringEncoder encoder(QStringConverter::System);
        const QByteArray bytes = encoder.encode(text);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t count =
                ::write(descriptor_, bytes.constData() + written, bytes.size() - written);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errno, localPath_);
            }
            written += count;
        }
    }

    void close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        if (result != 0 && errno != EINTR) {
            fail(errno, localPath_);
        }
    }

  private:
    QString localPath_;
    int descriptor_ = -1;
};

QString header(const QString& processName) {
    const QString title = QStringLiteral("              Report      ");
    const QString toNextPrintZone(2, QLatin1Char(' '));
    const QString rule(90, QLatin1Char('_'));
    return title + toNextPrintZone + processName + kLineEnd + rule + kLineEnd +
           QStringLiteral("Date | Time | Events") + kLineEnd + rule + kLineEnd;
}

// The date is read before the time, so an entry just at midnight may carry the day before.
QString entryLine(const QString& entryText, Clock& clock) {
    const QString date = clock.currentDate();
    const QString time = clock.currentTime();
    return date + QStringLiteral(" | ") + time + QStringLiteral(" | ") + entryText + kLineEnd;
}

}  // namespace

void checkProcessName(const QString& processName) {
    const bool dotName = processName == QLatin1String(".") || processName == QLatin1String("..");
    const bool leavesFolder = std::any_of(processName.begin(), processName.end(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
               c.category() == QChar::Other_Control;
    });
    if (dotName || leavesFolder) {
        throw StationError(ErrorKind::BadFileName, processName);
    }
}

void start(const QString& reportPath, const QString& processName, Clock& clock) {
    checkProcessName(processName);
    const bool firstStart = !paths::fileExists(reportPath);
    AppendingFile file(reportPath);
    file.write((firstStart ? header(processName) : QString()) +
               entryLine(QStringLiteral("  Start"), clock));
    file.close();
}

void append(const QString& reportPath, const QString& entryText, Clock& clock) {
    AppendingFile file(reportPath);
    file.write(entryLine(entryText, clock));
    file.close();
}

}  // namespace event_report
