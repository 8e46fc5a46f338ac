/*
 * Queues report entries in memory and writes them to the file in order. append writes at once when
 * nothing waits, and otherwise only queues, leaving the write to the retry timer so that no entry
 * overtakes an older one. writeWaiting does the file work for both: it builds a batch of text,
 * hands it to appendWhole, and removes the entries only after that succeeds. A failure starts the
 * timer and is remembered in failure_, which decides what is told and when recovery is announced.
 */
#include "report/event_report_writer.h"

#include "platform/paths.h"
#include "platform/station_error.h"
#include "report/clock.h"
#include "report/event_report_file.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>

namespace {

// Entries written in one append: a long backlog goes out in whole pieces of this size.
constexpr std::size_t kBatch = 256;

// "Disk full", "Not a regular file (a FIFO)": the error without the path it names.
QString reasonOf(const StationError& error, const QString& localPath) {
    QString detail = error.where();
    // writeWaiting compares and shows this text; tellWaiting names the path itself, so it would
    // otherwise appear twice.
    if (detail.startsWith(localPath)) {
        detail.remove(0, localPath.size());
    }
    return errorKindText(error.kind()) + detail;
}

}  // namespace

EventReportWriter::EventReportWriter(const QString& reportPath, const ReportEncoding& encoding,
                                     Clock& clock, std::function<void(const Notice&)> tell)
    : reportPath_(reportPath), encoding_(encoding), clock_(clock), tell_(std::move(tell)) {
    retry_.setInterval(kRetryInterval);
    QObject::connect(&retry_, &QTimer::timeout, [this] { retry(); });
}

QString EventReportWriter::localPath() const {
    return paths::localPath(reportPath_);
}

void EventReportWriter::start(const QString& processName) {
    paths::checkProcessName(processName);
    processName_ = processName;
    // Looked up before the first write, so that a report created by this start is not announced as
    // one that went missing.
    reportSeen_ = paths::fileExists(reportPath_);
    append(QStringLiteral("  Start"));
}

void EventReportWriter::append(const QString& entryText) {
    // The date is read before the time, so an entry just at midnight may carry the day before.
    Entry entry{clock_.currentDate(), clock_.currentTime(), entryText};
    if (!waiting_.empty()) {
        // Written in its turn at the next try; meanwhile the count goes up.
        wait(std::move(entry));
        // The sum grows by one with each entry even when the queue is full: with 10000 waiting,
        // the 1000th dropped entry makes 11000 and is told to the journal.
        tellWaiting((waiting_.size() + lost_) % kToldEvery == 0);
        return;
    }
    waiting_.push_back(std::move(entry));
    writeWaiting();
}

void EventReportWriter::wait(Entry entry) {
    if (waiting_.empty()) {
        waitingSinceMs_ = QDateTime::currentMSecsSinceEpoch();
    }
    waiting_.push_back(std::move(entry));
    if (waiting_.size() > kMostWaiting) {
        // Only the first dropped entry is kept, to date the line that stands for them all.
        if (lost_ == 0) {
            firstLost_ = waiting_.front();
        }
        waiting_.pop_front();
        ++lost_;
    }
}

void EventReportWriter::retry() {
    if (!waiting_.empty()) {
        writeWaiting();
    }
}

bool EventReportWriter::writeWaiting() {
    const QString local = localPath();
    while (!waiting_.empty()) {
        struct stat status {};
        // lstat does not follow a symlink, so a dangling one counts as present and gets no header.
        // Errors other than ENOENT do not count as missing either.
        const bool missing = processName_ &&
                             ::lstat(QFile::encodeName(local).constData(), &status) != 0 &&
                             errno == ENOENT;
        QString text = missing ? event_report::header(*processName_) : QString();
        // Placed ahead of the batch, since the dropped entries are older than those still waiting.
        if (lost_ > 0) {
            text += event_report::entryLine(
                firstLost_.date, firstLost_.time,
                QStringLiteral("%1 entries lost while the report could not be written").arg(lost_));
        }
        // With 600 entries waiting, the passes write 256, 256 and 88.
        const std::size_t count = std::min(kBatch, waiting_.size());
        for (std::size_t i = 0; i < count; ++i) {
            text += event_report::entryLine(waiting_[i].date, waiting_[i].time, waiting_[i].text);
        }
        try {
            event_report::appendWhole(reportPath_, text, encoding_);
        } catch (const StationError& error) {
            const QString reason = reasonOf(error, local);
            // The journal hears of a failure when it begins or its reason changes, not at each
            // retry.
            const bool begins = failure_.isEmpty() || reason != failure_;
            failure_ = reason;
            tellWaiting(begins);
            retry_.start();
            return false;
        }
        if (missing && reportSeen_) {
            tell_({QStringLiteral("Report %1 was missing: started anew").arg(local), true,
                   NoticeKind::Information});
        }
        // Reset only after the write: a failed batch keeps its entries and its count of lost ones
        // for the next try.
        reportSeen_ = true;
        lost_ = 0;
        waiting_.erase(waiting_.begin(), waiting_.begin() + std::ptrdiff_t(count));
    }
    retry_.stop();
    if (!failure_.isEmpty()) {
        failure_.clear();
        tell_({QStringLiteral("Report %1 written again").arg(local), true, NoticeKind::Recovery});
    }
    return true;
}

void EventReportWriter::tellWaiting(bool journal) {
    const std::size_t count = waiting_.size();
    QString text = QStringLiteral("Report %1 cannot be written: %2; %3 %4 waiting")
                       .arg(localPath(), failure_)
                       .arg(count)
                       .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
    if (lost_ > 0) {
        text += QStringLiteral(", %1 older ones dropped").arg(lost_);
    }
    tell_({text, journal});
}
