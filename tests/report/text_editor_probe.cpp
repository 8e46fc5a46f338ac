// Opens its argument (none: no file) in the text editor the environment gives, as the Report
// button does, and exits: 0 once the editor is started, 1 with the error on stderr. GLib reads
// the desktop's folders once per process, so each fake desktop gets a process of its own.
#include "platform/station_error.h"
#include "platform/station_settings.h"
#include "report/desktop_text_editor.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const StationSettings settings = readStationSettings(QProcessEnvironment::systemEnvironment());
    DesktopTextEditor editor(settings.editor, settings.terminalEditors);
    try {
        editor.open(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    } catch (const StationError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
