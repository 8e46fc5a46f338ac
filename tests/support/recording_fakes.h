#pragma once

#include "call_trace.h"

#include "config/workbook_cursor.h"
#include "fieldio/module_link.h"
#include "platform/station_error.h"
#include "report/clock.h"
#include "report/text_editor.h"
#include "station/sound_player.h"
#include "ui/error_display.h"

#include <QList>
#include <QPair>

#include <deque>
#include <functional>
#include <stdexcept>

// Records every access to the module link as one line ("ComPort 2", "WriteOutputBit(true)",
// "ReadInputWord -> 5"), and answers reads from scripted queues; an empty queue repeats the
// last answer given.
class RecordingModuleLink : public ModuleLink {
  public:
    explicit RecordingModuleLink(CallTrace& trace) : trace_(trace) {}

    std::deque<std::int32_t> inputWords;
    std::deque<std::int32_t> statusCodes;
    std::deque<QString> statusTexts;
    // Runs at every access, before it is recorded (for example to look at a timer's state).
    std::function<void()> onAccess;

    void ComPort(std::int16_t port) override { record(QStringLiteral("ComPort %1").arg(port)); }
    void ModuleType(std::int16_t type) override {
        record(QStringLiteral("ModuleType %1").arg(type));
    }
    void BaudRate(std::int16_t baud) override { record(QStringLiteral("BaudRate %1").arg(baud)); }
    void ModuleAddress(std::int16_t address) override {
        record(QStringLiteral("ModuleAddress %1").arg(address));
    }
    void ConfigFlag(bool flag) override { record(QStringLiteral("ConfigFlag ") + text(flag)); }
    void ChecksumEnabled(bool enabled) override {
        record(QStringLiteral("ChecksumEnabled ") + text(enabled));
    }
    void OutputChannel(std::int16_t channel) override {
        record(QStringLiteral("OutputChannel %1").arg(channel));
    }
    void WriteOutputBit(bool on) override {
        record(QStringLiteral("WriteOutputBit(%1)").arg(text(on)));
    }
    void WriteOutputWord(std::uint16_t word) override {
        record(QStringLiteral("WriteOutputWord %1")
                   .arg(QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper()));
    }
    std::int32_t ReadInputWord() override {
        const std::int32_t word = next(inputWords, lastWord_);
        record(QStringLiteral("ReadInputWord -> %1").arg(word));
        return word;
    }
    std::int32_t StatusCode() override {
        const std::int32_t code = next(statusCodes, lastCode_);
        record(QStringLiteral("StatusCode -> %1").arg(code));
        return code;
    }
    QString StatusText() override {
        if (!statusTexts.empty()) {
            lastText_ = statusTexts.front();
            statusTexts.pop_front();
        }
        record(QStringLiteral("StatusText -> ") + lastText_);
        return lastText_;
    }

  private:
    static QString text(bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }
    static std::int32_t next(std::deque<std::int32_t>& queue, std::int32_t& last) {
        if (!queue.empty()) {
            last = queue.front();
            queue.pop_front();
        }
        return last;
    }
    void record(const QString& call) {
        if (onAccess) {
            onAccess();
        }
        trace_.add(call);
    }

    CallTrace& trace_;
    std::int32_t lastWord_ = 0;
    std::int32_t lastCode_ = 0;
    QString lastText_;
};

// Records the sound player's member writes ("FileName x", "Wait false", "Command sound", "Beep").
class RecordingSoundPlayer : public SoundPlayer {
  public:
    explicit RecordingSoundPlayer(CallTrace& trace) : trace_(trace) {}

    void FileName(const QString& path) override { trace_.add(QStringLiteral("FileName ") + path); }
    void Wait(bool wait) override {
        trace_.add(QStringLiteral("Wait ") +
                   (wait ? QStringLiteral("true") : QStringLiteral("false")));
    }
    void Command(const QString& command) override {
        trace_.add(QStringLiteral("Command ") + command);
    }
    void Beep() override { trace_.add(QStringLiteral("Beep")); }

  private:
    CallTrace& trace_;
};

// A clock that always tells the same date and time, and counts the readings in order.
class FixedClock : public Clock {
  public:
    QString date = QStringLiteral("18.12.2026");
    QString time = QStringLiteral("11:05:00");
    QStringList readings;

    QString currentDate() override {
        readings << QStringLiteral("date");
        return date;
    }
    QString currentTime() override {
        readings << QStringLiteral("time");
        return time;
    }
};

// Records each file it is asked to open ("" for none), starting nothing.
class RecordingTextEditor : public TextEditor {
  public:
    QStringList opened;
    // When set, every open fails as an editor that cannot be found.
    bool failToStart = false;

    void open(const QString& localFile) override {
        if (failToStart) {
            throw StationError(ErrorKind::FileNotFound, QStringLiteral("/no/such/editor"));
        }
        opened << localFile;
    }
};

// Records each error message and each warning instead of showing a message box.
class RecordingErrorDisplay : public ErrorDisplay {
  public:
    QList<QPair<QString, QString>> shown;     // caption, text
    QList<QPair<QString, QString>> warnings;  // caption, text

    void showError(const QString& caption, const QString& text) override {
        shown.append({caption, text});
    }
    void showWarning(const QString& caption, const QString& text) override {
        warnings.append({caption, text});
    }
};

// A workbook cursor for tests that never read a workbook: any use is a test failure.
class UnusedWorkbookCursor : public WorkbookCursor {
  public:
    void setFile(const QString&) override { fail(); }
    void setTable(const QString&) override { fail(); }
    void selectColumn(const QString&) override { fail(); }
    void freshRead() override { fail(); }
    void rewind() override { fail(); }
    void step() override { fail(); }
    QString cellText() override {
        fail();
        return {};
    }

  private:
    static void fail() { throw std::logic_error("this test reads no workbook"); }
};
