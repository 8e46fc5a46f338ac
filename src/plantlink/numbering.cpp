#include "plantlink/numbering.h"

#include "plantlink/record_checksum.h"
#include "platform/regular_file.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Four short lines and the checksum; anything larger is not ours.
constexpr std::int64_t kMaxNumberingBytes = 1024;

QByteArray body(const Numbering& numbering) {
    return "stream " + numbering.stream.toLatin1() + "\nclient " +
           numbering.clientSuffix.toLatin1() + "\nseq " +
           QByteArray::number(static_cast<qlonglong>(numbering.highestSeq)) + "\nstored " +
           QByteArray::number(static_cast<qlonglong>(numbering.storedSeq)) + "\nacked " +
           QByteArray::number(static_cast<qlonglong>(numbering.acknowledgedUpTo)) + "\npending " +
           QByteArray::number(static_cast<qlonglong>(numbering.pending)) + '\n';
}

QByteArray checksumLine(const QByteArray& body) {
    return "crc " +
           QByteArray::number(recordChecksum(body.constData(), std::size_t(body.size())), 16)
               .rightJustified(8, '0') +
           '\n';
}

bool isHex(const QByteArray& text, qsizetype digits) {
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<Numbering> parse(const QByteArray& bytes) {
    const qsizetype crcAt = bytes.lastIndexOf("crc ");
    if (crcAt < 0 || bytes.mid(crcAt) != checksumLine(bytes.left(crcAt))) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = bytes.left(crcAt).split('\n');
    if (lines.size() != 7 || !lines[6].isEmpty()) {
        return std::nullopt;
    }
    const auto value = [&](int line, const QByteArray& name) -> QByteArray {
        return lines[line].startsWith(name + ' ') ? lines[line].mid(name.size() + 1) : QByteArray();
    };
    Numbering numbering;
    bool seqOk = false;
    bool storedOk = false;
    bool ackedOk = false;
    bool pendingOk = false;
    numbering.stream = QString::fromLatin1(value(0, "stream"));
    numbering.clientSuffix = QString::fromLatin1(value(1, "client"));
    numbering.highestSeq = value(2, "seq").toLongLong(&seqOk);
    numbering.storedSeq = value(3, "stored").toLongLong(&storedOk);
    numbering.acknowledgedUpTo = value(4, "acked").toLongLong(&ackedOk);
    numbering.pending = value(5, "pending").toLongLong(&pendingOk);
    if (!isHex(value(0, "stream"), 16) || !isHex(value(1, "client"), 8) || !seqOk || !storedOk ||
        !ackedOk || !pendingOk || numbering.highestSeq < 0 || numbering.storedSeq < 0 ||
        numbering.acknowledgedUpTo < 0 || numbering.pending < 0) {
        return std::nullopt;
    }
    return numbering;
}

QString randomHex(int digits) {
    const quint64 value = QRandomGenerator::system()->generate64();
    return QString::number(value, 16).rightJustified(16, QLatin1Char('0')).right(digits);
}

}  // namespace

Numbering freshNumbering() {
    return {randomHex(16), randomHex(8), 0, 0, 0, 0};
}

QString numberingPathFor(const QString& queuePath) {
    const QString queueSuffix = QStringLiteral(".mqtt-queue");
    return (queuePath.endsWith(queueSuffix) ? queuePath.chopped(queueSuffix.size()) : queuePath) +
           QStringLiteral(".mqtt-numbering");
}

NumberingRead readNumbering(const QString& localPath) {
    try {
        RegularFile file(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound, localPath);
        const std::optional<QByteArray> bytes = file.readAll(kMaxNumberingBytes);
        const std::optional<Numbering> numbering = bytes ? parse(*bytes) : std::nullopt;
        return {numbering, !numbering};
    } catch (const StationError& error) {
        return {std::nullopt, error.kind() != ErrorKind::FileNotFound};
    }
}

bool writeNumbering(const QString& localPath, const Numbering& numbering) {
    const QByteArray text = body(numbering);
    const QByteArray bytes = text + checksumLine(text);
    const QByteArray temporary = QFile::encodeName(localPath + QStringLiteral(".new"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
        ::fdatasync(fd) == 0;
    const int error = written ? 0 : (errno != 0 ? errno : ENOSPC);
    ::close(fd);
    if (!written ||
        ::rename(temporary.constData(), QFile::encodeName(localPath).constData()) != 0) {
        const int failure = written ? errno : error;
        ::unlink(temporary.constData());
        errno = failure;
        return false;
    }
    return true;
}
