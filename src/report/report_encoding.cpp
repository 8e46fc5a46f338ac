#include "report/report_encoding.h"

#include "platform/regular_file.h"

#include <QStringDecoder>

#include <iconv.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>

namespace {

// One conversion from UTF-8, closed when it goes out of scope.
class Iconv {
  public:
    explicit Iconv(const QString& target)
        : handle_(iconv_open(target.toLatin1().constData(), "UTF-8")) {}
    ~Iconv() {
        if (isOpen()) {
            iconv_close(handle_);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool isOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return handle_; }

  private:
    iconv_t handle_;
};

// The length of the UTF-8 sequence that starts with `lead`; QString::toUtf8 writes only whole,
// valid sequences, so the lead byte tells it.
int sequenceLength(unsigned char lead) {
    if (lead < 0xC0) {
        return 1;
    }
    if (lead < 0xE0) {
        return 2;
    }
    return lead < 0xF0 ? 3 : 4;
}

}  // namespace

std::optional<ReportEncoding> ReportEncoding::named(const QString& name) {
    if (name.isEmpty() || !Iconv(name).isOpen()) {
        return std::nullopt;
    }
    return ReportEncoding(name);
}

QByteArray ReportEncoding::encode(const QString& text) const {
    QByteArray input = text.toUtf8();
    if (isUtf8()) {
        return input;
    }
    Iconv conversion(name_);
    QByteArray output;
    // Every code page we meet needs at most four bytes for a character that takes one to four
    // in UTF-8, and '?' is one.
    output.resize(input.size() * 4 + 16);
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    while (inLeft > 0) {
        if (iconv(conversion.handle(), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        if (errno != EILSEQ && errno != EINVAL) {
            break;
        }
        const size_t skipped =
            std::min<size_t>(sequenceLength(static_cast<unsigned char>(*in)), inLeft);
        in += skipped;
        inLeft -= skipped;
        *out++ = '?';
        --outLeft;
    }
    iconv(conversion.handle(), nullptr, nullptr, &out, &outLeft);
    output.truncate(out - output.data());
    return output;
}

bool reportTailIsUtf8(const QString& localPath, qint64 tailBytes) {
    QByteArray tail;
    qint64 start = 0;
    try {
        const RegularFile report(localPath, RegularFile::Access::Read, ErrorKind::FileNotFound,
                                 localPath);
        start = std::max<qint64>(0, report.size() - tailBytes);
        tail.resize(report.size() - start);
        const ssize_t count = ::pread(report.descriptor(), tail.data(), tail.size(), start);
        tail.truncate(std::max<ssize_t>(0, count));
    } catch (const StationError&) {
        return true;  // no report to continue: nothing to say about its encoding
    }
    // A tail cut from a longer file may begin inside a character.
    qsizetype first = 0;
    while (start > 0 && first < std::min<qsizetype>(3, tail.size()) &&
           (static_cast<unsigned char>(tail[first]) & 0xC0) == 0x80) {
        ++first;
    }
    tail.remove(0, first);
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString decoded = decoder.decode(tail);
    return !decoder.hasError();
}
