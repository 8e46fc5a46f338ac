#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The character encoding the event report is written in, chosen once per start-up. A report
// carried over from another station keeps its own 8-bit code page instead of ending up in two.
class ReportEncoding {
  public:
    // UTF-8, the default.
    ReportEncoding() = default;

    // An encoding that iconv knows by this name (e.g. "windows-1251"); none when it knows none.
    static std::optional<ReportEncoding> named(const QString& name);

    bool isUtf8() const { return name_.isEmpty(); }
    QString name() const { return isUtf8() ? QStringLiteral("UTF-8") : name_; }

    // A character the encoding cannot hold becomes '?'; nothing is dropped.
    QByteArray encode(const QString& text) const;

  private:
    explicit ReportEncoding(const QString& name) : name_(name) {}

    QString name_;
};

// True when the last `tailBytes` of the file are valid UTF-8 (ASCII is), or when it cannot be read:
// a report that is not there is started anew, and a failed read is the append's error to report.
bool reportTailIsUtf8(const QString& localPath, qint64 tailBytes = 64 * 1024);
