#include "fieldio/module_link.h"
#include "report/locale_clock.h"
#include "station/qt_sound_player.h"
#include "station/sound_player.h"
#include "ui/file_picture_loader.h"
#include "ui/form1.h"

#include "recording_fakes.h"
#include "station_fixture.h"
#include "temp_drive.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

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
// are the demo station's, the report a real file under a temporary drive C.
struct BenchStation {
    TempDrive drive;
    FilePictureLoader pictures;
    LocaleClock clock;
    RecordingEditorLauncher editor;
    RecordingErrorDisplay errors;
    UnusedWorkbookCursor workbook;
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
        form = std::make_unique<Form1>(
            StationPlatform{link, sound, pictures, clock, editor, errors, workbook});
        StationState& state = form->state;
        state.ReportPath = QStringLiteral("c:\\Quorvanta\\Bench.txt");
        for (int i = 0; i < kChannelCount; ++i) {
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

// The common case: the inputs have not changed, the poll ends after the word comparison.
void BM_PollUnchangedWord(benchmark::State& state) {
    AlternatingLink link(5, 5);
    SilentSoundPlayer sound;
    BenchStation station(link, sound);
    station.form->state.PrevInputWord = 5;
    for (auto _ : state) {
        station.form->Opros();
    }
}
BENCHMARK(BM_PollUnchangedWord);

// The worst case: every channel changes in every poll, so each poll writes sixteen report
// entries, loads sixteen pictures, plays sixteen sounds and switches sixteen outputs.
void pollAllChannelsChanging(benchmark::State& state, SoundPlayer& sound) {
    AlternatingLink link(0xFFFF, 0);
    BenchStation station(link, sound);
    for (auto _ : state) {
        station.form->Opros();
    }
    state.SetItemsProcessed(state.iterations() * kChannelCount);
}

void BM_PollAllChannelsChange(benchmark::State& state) {
    SilentSoundPlayer sound;
    pollAllChannelsChanging(state, sound);
}
BENCHMARK(BM_PollAllChannelsChange)->Unit(benchmark::kMicrosecond);

// The same with the real sound player starting each of the sixteen sounds.
void BM_PollAllChannelsChangeWithSounds(benchmark::State& state) {
    QtSoundPlayer sound([] {});
    pollAllChannelsChanging(state, sound);
}
BENCHMARK(BM_PollAllChannelsChangeWithSounds)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
