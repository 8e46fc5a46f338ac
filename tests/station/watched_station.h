#pragma once

#include "station_fixture.h"
#include "test_printers.h"

#include "config/workbook_cursor.h"
#include "platform/paths.h"
#include "station/sound_player.h"
#include "ui/picture_loader.h"
#include "ui/station_view.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Takes a description of everything an operator could see of the window (and the few state
// members start-up prepares for the poll), plus the lines of the report file; each flush writes
// what changed since the previous one into the trace, one "<element>: <new value>" line each.
class WindowWatcher {
  public:
    WindowWatcher(const Form1& form, CallTrace& trace) : form_(form), trace_(trace) {}

    // Forgets what happened so far: the next flush reports changes from now on.
    void reset() {
        last_ = snapshot();
        reportLines_ = readReportLines();
    }

    // Report lines first: every one is written just after the clock is read, which flushes, so
    // a new line came before any window change seen with it.
    void flush() {
        const QStringList lines = readReportLines();
        for (qsizetype i = reportLines_.size(); i < lines.size(); ++i) {
            trace_.add(QStringLiteral("Report: ") + lines[i]);
        }
        reportLines_ = lines;
        const auto now = snapshot();
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (i >= last_.size() || now[i].value != last_[i].value) {
                trace_.add(now[i].name + QStringLiteral(": ") + now[i].shown);
            }
        }
        last_ = now;
    }

  private:
    struct Element {
        QString name;
        QString value;
        QString shown;  // what the trace says when the value changes
    };
    using Snapshot = std::vector<Element>;

    static void add(Snapshot& shot, const QString& name, const QString& value) {
        shot.push_back({name, value, value});
    }

    static QString flag(bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    }

    static void addWidget(Snapshot& shot, const QString& name, const QWidget& widget) {
        add(shot, name + QStringLiteral(" shown"), flag(!widget.isHidden()));
        add(shot, name + QStringLiteral(" enabled"), flag(widget.isEnabled()));
    }

    Snapshot snapshot() const {
        Snapshot shot;
        add(shot, QStringLiteral("caption"), form_.windowTitle());
        add(shot, QStringLiteral("Text1"), form_.Text1->text());
        addWidget(shot, QStringLiteral("Text1"), *form_.Text1);
        addWidget(shot, QStringLiteral("Command2"), *form_.Command2);
        for (int i = 0; i < kChannelCount; ++i) {
            const QString label = QStringLiteral("Label2(%1)").arg(i);
            addWidget(shot, label, *form_.Label2[i]);
            add(shot, label, form_.Label2[i]->text());
            const QString image = QStringLiteral("Image1(%1)").arg(i);
            addWidget(shot, image, *form_.Image1[i]);
            shot.push_back({image, QString::number(form_.Image1[i]->pixmap().cacheKey()),
                            QStringLiteral("new picture")});
            const QString button = QStringLiteral("Command4(%1)").arg(i);
            addWidget(shot, button, *form_.Command4[i]);
            add(shot, button, form_.Command4[i]->text());
        }
        add(shot, QStringLiteral("Label3"), form_.Label3->text());
        add(shot, QStringLiteral("Timer1"), flag(form_.Timer1->isActive()));
        add(shot, QStringLiteral("Timer2"), flag(form_.station.Timer2->isActive()));
        QStringList masks;
        for (Long mask : form_.station.state.BitMask) {
            masks << QString::number(mask);
        }
        add(shot, QStringLiteral("BitMask"), masks.join(QLatin1Char(' ')));
        add(shot, QStringLiteral("MaskIndex"), QString::number(form_.station.state.MaskIndex));
        add(shot, QStringLiteral("PrevInputWord"),
            QString::number(form_.station.state.PrevInputWord));
        return shot;
    }

    QStringList readReportLines() const {
        if (form_.station.state.ReportPath.isEmpty()) {
            return {};
        }
        QFile file(paths::localPath(form_.station.state.ReportPath));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

    const Form1& form_;
    CallTrace& trace_;
    Snapshot last_;
    QStringList reportLines_;
};

// Records every cursor operation ("selectColumn Win text", "cellText -> 1") and passes it on to
// the real cursor.
class RecordingWorkbookCursor : public WorkbookCursor {
  public:
    RecordingWorkbookCursor(std::unique_ptr<WorkbookCursor> inner, CallTrace& trace,
                            std::function<void()>& beforeCall)
        : inner_(std::move(inner)), trace_(trace), beforeCall_(beforeCall) {}

    void setFile(const QString& path) override {
        record(QStringLiteral("setFile ") + path);
        inner_->setFile(path);
    }
    void setTable(const QString& table) override {
        record(QStringLiteral("setTable ") + table);
        inner_->setTable(table);
    }
    void selectColumn(const QString& header) override {
        record(QStringLiteral("selectColumn ") + header);
        inner_->selectColumn(header);
    }
    void freshRead() override {
        record(QStringLiteral("freshRead"));
        inner_->freshRead();
    }
    void rewind() override {
        record(QStringLiteral("rewind"));
        inner_->rewind();
    }
    void step() override {
        record(QStringLiteral("step"));
        inner_->step();
    }
    QString cellText() override {
        beforeCall_();
        const QString text = inner_->cellText();
        trace_.add(QStringLiteral("cellText -> ") + text);
        return text;
    }

  private:
    void record(const QString& call) {
        beforeCall_();
        trace_.add(call);
    }

    std::unique_ptr<WorkbookCursor> inner_;
    CallTrace& trace_;
    std::function<void()>& beforeCall_;
};

class WatchedSoundPlayer : public SoundPlayer {
  public:
    WatchedSoundPlayer(SoundPlayer& inner, std::function<void()>& beforeCall)
        : inner_(inner), beforeCall_(beforeCall) {}

    void FileName(const QString& path) override {
        beforeCall_();
        inner_.FileName(path);
    }
    void Wait(bool wait) override {
        beforeCall_();
        inner_.Wait(wait);
    }
    void Command(const QString& command) override {
        beforeCall_();
        inner_.Command(command);
    }
    void Beep() override {
        beforeCall_();
        inner_.Beep();
    }

  private:
    SoundPlayer& inner_;
    std::function<void()>& beforeCall_;
};

class WatchedClock : public Clock {
  public:
    WatchedClock(Clock& inner, std::function<void()>& beforeCall)
        : inner_(inner), beforeCall_(beforeCall) {}

    QString currentDate() override {
        beforeCall_();
        return inner_.currentDate();
    }
    QString currentTime() override {
        beforeCall_();
        return inner_.currentTime();
    }

  private:
    Clock& inner_;
    std::function<void()>& beforeCall_;
};

class WatchedPictureLoader : public PictureLoader {
  public:
    WatchedPictureLoader(PictureLoader& inner, std::function<void()>& beforeCall)
        : inner_(inner), beforeCall_(beforeCall) {}

    QPixmap LoadPicture(const QString& stationPath) override {
        beforeCall_();
        return inner_.LoadPicture(stationPath);
    }

  private:
    PictureLoader& inner_;
    std::function<void()>& beforeCall_;
};

// Passes every change the station shows on to the window, flushing the watcher first, so changes
// the window makes between two platform calls still show in the order the station made them.
class FlushingView : public StationView {
  public:
    FlushingView(StationView& window, std::function<void()>& beforeCall)
        : window_(window), beforeCall_(beforeCall) {}

    void WorkbookTrouble(const QString& text) override {
        pass([&] { window_.WorkbookTrouble(text); });
    }
    void StartControlsGone() override {
        pass([&] { window_.StartControlsGone(); });
    }
    void ShowCaption(const QString& caption) override {
        pass([&] { window_.ShowCaption(caption); });
    }
    void ShowTextDisplay(Integer channel) override {
        pass([&] { window_.ShowTextDisplay(channel); });
    }
    void ShowPictureDisplay(Integer channel) override {
        pass([&] { window_.ShowPictureDisplay(channel); });
    }
    void ShowManualButton(Integer channel) override {
        pass([&] { window_.ShowManualButton(channel); });
    }
    void StartIconAnimation() override {
        pass([&] { window_.StartIconAnimation(); });
    }
    void ShowChannelText(Integer channel, const QString& text) override {
        pass([&] { window_.ShowChannelText(channel, text); });
    }
    void ShowChannelPicture(Integer channel, const QString& stationPath,
                            const paths::FoundFile& file) override {
        pass([&] { window_.ShowChannelPicture(channel, stationPath, file); });
    }
    void ShowManualCaption(Integer channel, const QString& caption) override {
        pass([&] { window_.ShowManualCaption(channel, caption); });
    }
    void ShowManualTooltip(Integer channel, const QString& tooltip) override {
        pass([&] { window_.ShowManualTooltip(channel, tooltip); });
    }
    void ShowStatusLine(const QString& text) override {
        pass([&] { window_.ShowStatusLine(text); });
    }
    void ShowAlarm(Integer channel, const AlarmStatus& alarm, const QString& text) override {
        pass([&] { window_.ShowAlarm(channel, alarm, text); });
    }
    void StationEnding(const QString& message) override {
        pass([&] { window_.StationEnding(message); });
    }

  private:
    void pass(const std::function<void()>& call) {
        beforeCall_();
        call();
    }

    StationView& window_;
    std::function<void()>& beforeCall_;
};

// The real station and Form1 on the recording fakes of TestStation, with a watcher that writes the
// window's changes and new report lines into the same trace just before every cursor, link,
// picture, sound and clock call and every change the station shows. So one trace holds them all
// in the order they happened.
struct WatchedStation {
    std::function<void()> beforeCall = [] {};
    TestStation station;
    RecordingModuleLink& link = station.link;
    WatchedSoundPlayer sound{station.sound, beforeCall};
    WatchedPictureLoader pictures{station.pictures, beforeCall};
    WatchedClock clock{station.clock, beforeCall};
    std::unique_ptr<WindowWatcher> watcher;
    std::unique_ptr<FlushingView> view;

    // `cursor` is wrapped in a RecordingWorkbookCursor; by default none is expected to be used.
    explicit WatchedStation(
        std::unique_ptr<WorkbookCursor> cursor = std::make_unique<UnusedWorkbookCursor>()) {
        station.takeDown();
        station.workbook =
            std::make_unique<RecordingWorkbookCursor>(std::move(cursor), station.trace, beforeCall);
        station.build(sound, clock, pictures);
        view = std::make_unique<FlushingView>(*station.form, beforeCall);
        station.form->drawThrough(*view);
        watcher = std::make_unique<WindowWatcher>(*station.form, station.trace);
        watcher->reset();
        beforeCall = [this] { watcher->flush(); };
        station.link.onAccess = beforeCall;
    }
    ~WatchedStation() {
        beforeCall = [] {};
        station.takeDown();
    }
    WatchedStation(const WatchedStation&) = delete;
    WatchedStation& operator=(const WatchedStation&) = delete;

    Form1& form() { return *station.form; }
    // The trace so far, with the window's latest changes flushed into it; then starts it afresh.
    QStringList takeTrace() {
        watcher->flush();
        QStringList calls = station.trace.calls;
        station.trace.clear();
        return calls;
    }
};
