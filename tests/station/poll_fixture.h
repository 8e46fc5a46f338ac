#pragma once

#include "link_trace.h"
#include "temp_drive.h"
#include "watched_station.h"

#include <QFile>

#include <gtest/gtest.h>

// A station in the running state, without a workbook: the module settings below, every bit mask,
// a report file "c:\Quorvanta\Poll.txt" under a temporary drive C, the inputs last read all 0,
// and every channel without text, picture or automatic output but with its two sound files in
// place. Tests give single channels more with configure().
class PollFixture : public ::testing::Test {
  protected:
    static constexpr TestModule kInputModule{1, 1, false, 9600};
    static constexpr TestModule kOutputModule{2, 5, false, 9600};

    PollFixture() {
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        drive.makeDir(QStringLiteral("Quorvanta/Snd"));
        StationState& state = form().station.state;
        setModules(state, kInputModule, kOutputModule);
        watched.station.useReport(QStringLiteral("c:\\Quorvanta\\Poll.txt"));
        state.InputWordRead = true;
        for (int i = 0; i < kChannelCount; ++i) {
            state.BitMask[i] = Long{1} << i;
            state.Sound0[i] = soundPath(i, 0);
            state.Sound1[i] = soundPath(i, 1);
            touch(state.Sound0[i]);
            touch(state.Sound1[i]);
        }
        watched.watcher->reset();
    }

    Form1& form() { return watched.form(); }
    StationState& state() { return watched.form().station.state; }

    static QString soundPath(int channel, int value) {
        return QStringLiteral("c:\\Quorvanta\\Snd\\%1-%2.wav").arg(channel).arg(value);
    }
    static QString picturePath(int channel, int value) {
        return QStringLiteral("c:\\Quorvanta\\Pic\\%1-%2.png").arg(channel).arg(value);
    }
    static QString channelText(int channel, int value) {
        return QStringLiteral("Channel %1 %2").arg(channel).arg(value ? "on" : "off");
    }

    // Gives channel `channel` the three switches, its texts and its two picture files.
    void configure(int channel, Integer winText, Integer winPic, Integer automatic) {
        StationState& s = state();
        s.WinText[channel] = winText;
        s.WinPic[channel] = winPic;
        s.AutomaticControl[channel] = automatic;
        s.TextWin0[channel] = channelText(channel, 0);
        s.TextWin1[channel] = channelText(channel, 1);
        s.PicWin0[channel] = picturePath(channel, 0);
        s.PicWin1[channel] = picturePath(channel, 1);
        touch(s.PicWin0[channel]);
        touch(s.PicWin1[channel]);
    }

    void touch(const QString& stationPath) {
        QFile file(paths::localPath(stationPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << stationPath.toStdString();
    }
    void remove(const QString& stationPath) {
        ASSERT_TRUE(QFile::remove(paths::localPath(stationPath))) << stationPath.toStdString();
    }

    static QString entry(const QString& text) {
        return QStringLiteral("Report: 18.12.2026 | 11:05:00 | ") + text;
    }
    static QStringList sound(const QString& path) {
        return {QStringLiteral("FileName ") + path, QStringLiteral("Wait false"),
                QStringLiteral("Command sound")};
    }
    // The link accesses of Fire(channel, on) with the settings above.
    static QStringList fire(int channel, bool on) {
        return fireTrace(kInputModule, kOutputModule, channel, on);
    }

    TempDrive drive;
    WatchedStation watched;
};
