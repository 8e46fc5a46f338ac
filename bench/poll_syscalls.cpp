// The system calls of one poll in which all sixteen channels change and of one icon step, for
// `strace -c`: after warming up, the program stops itself (SIGSTOP) before and after each of the
// two, so that bench/syscalls can attach strace to exactly that stretch. Real pictures, report,
// sound player and icon frames; a link that costs nothing.
#include "bench_station.h"

#include "sound/qt_sound_player.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    AlternatingLink link(0xFFFF, 0);
    QtSoundPlayer sound([] {}, true);
    BenchStation station(link, sound);
    Form1& form = *station.form;
    // Both words and a whole icon cycle once, as a station that has run a while has.
    form.station.Opros();
    form.station.Opros();
    for (int frame = 0; frame <= 10; ++frame) {
        form.AnimIcon();
    }
    QCoreApplication::processEvents();

    std::raise(SIGSTOP);
    form.station.Opros();
    std::raise(SIGSTOP);
    form.AnimIcon();
    std::raise(SIGSTOP);
    return 0;
}
