/*
 * Builds a whole station, from module link to window, that a benchmark can drive in its own
 * process. The caller hands in the link and the sound player. BenchStation fills its temporary
 * drive with files, assembles the core on those two, puts the window on the core, and last writes
 * the channel settings straight into the core's state instead of taking them from a workbook. The
 * link and player defined here do no input or output, so they add next to nothing to a
 * measurement.
 */
#pragma once

// The station on a link that costs nothing, with real pictures, a real report and real icon
// frames under a temporary drive C: what the in-process benchmarks run.

#include "fieldio/module_link.h"
#include "report/locale_clock.h"
#include "station/sound_player.h"
#include "station/station.h"
#include "ui/file_picture_loader.h"
#include "ui/form1.h"

#include "recording_fakes.h"
#include "station_fixture.h"
#include "temp_drive.h"

#include <QDir>
#include <QFile>

#include <memory>

// A link that answers every read with the next of two words and costs nothing else.
class AlternatingLink : public ModuleLink {
  public:
    AlternatingLink(std::int32_t first, std::int32_t second) : words_{first, second} {}

    void ComPort(std::int16_t) override {}
    void ModuleType(std::int16_t) override {}
    void BaudRate(std::int16_t) override {}
    void ModuleAddress(std::int16_t) override {}
    void ConfigFlag(bool) override {}
    void ChecksumEnabled(bool) override {}
    void OutputChannel(std::int16_t) override {}
    void WriteOutputBit(bool) override {}
    void WriteOutputWord(std::uint16_t) override {}
    // The first call gives words_[0], the next words_[1], then words_[0] again: with 0 and 0xFFFF,
    // each read after the first flips all sixteen inputs. When next_ overflows it wraps from an
    // odd number to 0, so the alternation goes on.
    std::int32_t ReadInputWord() override { return words_[next_++ % 2]; }
    std::int32_t StatusCode() override { return 0; }
    QString StatusText() override { return {}; }

  private:
    std::int32_t words_[2];
    unsigned next_ = 0;
};

class SilentSoundPlayer : public SoundPlayer {
  public:
    void FileName(const QString&) override {}
    void Wait(bool) override {}
    void Command(const QString&) override {}
    void Beep() override {}
};

// A running station of sixteen automatic channels with text and picture displays; the pictures
// and sounds are the demo station's, the icon frames the program's, the report a real file.
struct BenchStation {
    // Members are destroyed in reverse order: the window goes before the assembly whose core it
    // was built on, and the drive goes last.
    TempDrive drive;
    FilePictureLoader pictures;
    LocaleClock clock;
    RecordingTextEditor editor;
    RecordingErrorDisplay errors;
    UnusedWorkbookCursor workbook;
    std::unique_ptr<StationAssembly> assembly;
    // Points into assembly, which owns it; null until the constructor has built that.
    Station* core = nullptr;
    std::unique_ptr<Form1> form;

    BenchStation(ModuleLink& link, SoundPlayer& sound) {
        drive.makeDir(QStringLiteral("Quorvanta/Pic"));
        drive.makeDir(QStringLiteral("Quorvanta/Sound"));
        const QString demo = QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta/");
        QFile::copy(demo + QStringLiteral("Pic/pump_stopped.png"),
                    drive.local(QStringLiteral("Quorvanta/Pic/off.png")));
        QFile::copy(demo + QStringLiteral("Pic/pump_running.png"),
                    drive.local(QStringLiteral("Quorvanta/Pic/on.png")));
        QFile::copy(demo + QStringLiteral("Sounds/stop.wav"),
                    drive.local(QStringLiteral("Quorvanta/Sound/off.wav")));
        QFile::copy(demo + QStringLiteral("Sounds/start.wav"),
                    drive.local(QStringLiteral("Quorvanta/Sound/on.wav")));
        const QString icons = QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/icons/");
        for (const QString& icon : QDir(icons).entryList({QStringLiteral("QV*.ico")})) {
            QFile::copy(icons + icon, drive.local(QStringLiteral("Quorvanta/Pic/") + icon));
        }
        assembly = std::make_unique<StationAssembly>(StationPlatform{link, sound, workbook}, clock);
        core = &assembly->core;
        form = std::make_unique<Form1>(*core, WindowPlatform{pictures, editor, errors});
        StationState& state = core->state;
        state.ReportPath = QStringLiteral("c:\\Quorvanta\\Bench.txt");
        // The report object has a path of its own, so it is set together with the one in the
        // state.
        assembly->report.reportPath = state.ReportPath;
        for (int i = 0; i < kChannelCount; ++i) {
            // One bit of the input word per channel: channel 0 gets 1, channel 4 gets 16, channel
            // 15 gets 32768.
            state.BitMask[i] = Long{1} << i;
            state.WinText[i] = 1;
            state.TextWin0[i] = QStringLiteral("Pump %1 stopped").arg(i + 1);
            state.TextWin1[i] = QStringLiteral("Pump %1 running").arg(i + 1);
            state.WinPic[i] = 1;
            state.PicWin0[i] = QStringLiteral("c:\\Quorvanta\\Pic\\off.png");
            state.PicWin1[i] = QStringLiteral("c:\\Quorvanta\\Pic\\on.png");
            state.Sound0[i] = QStringLiteral("c:\\Quorvanta\\Sound\\off.wav");
            state.Sound1[i] = QStringLiteral("c:\\Quorvanta\\Sound\\on.wav");
            state.AutomaticControl[i] = 1;
        }
    }
};
