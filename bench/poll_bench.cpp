#include "bench_station.h"

#include "sound/qt_sound_player.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// The common case: the inputs have not changed, the poll ends after the word comparison.
void BM_PollUnchangedWord(benchmark::State& state) {
    AlternatingLink link(5, 5);
    SilentSoundPlayer sound;
    BenchStation station(link, sound);
    station.core->state.PrevInputWord = 5;
    for (auto _ : state) {
        station.core->Opros();
    }
}
BENCHMARK(BM_PollUnchangedWord);

// The worst case: every channel changes in every poll, so each poll writes sixteen report
// entries, loads sixteen pictures, plays sixteen sounds and switches sixteen outputs.
void pollAllChannelsChanging(benchmark::State& state, SoundPlayer& sound) {
    AlternatingLink link(0xFFFF, 0);
    BenchStation station(link, sound);
    for (auto _ : state) {
        station.core->Opros();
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
    QtSoundPlayer sound([] {}, true);
    pollAllChannelsChanging(state, sound);
}
BENCHMARK(BM_PollAllChannelsChangeWithSounds)->Unit(benchmark::kMicrosecond);

// One step of the icon animation: the next frame file read, decoded and set as the window icon.
void BM_IconStep(benchmark::State& state) {
    AlternatingLink link(5, 5);
    SilentSoundPlayer sound;
    BenchStation station(link, sound);
    for (auto _ : state) {
        station.form->AnimIcon();
    }
}
BENCHMARK(BM_IconStep)->Unit(benchmark::kMicrosecond);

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
