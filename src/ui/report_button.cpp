#include "platform/paths.h"
#include "platform/station_error.h"
#include "report/text_editor.h"
#include "ui/error_display.h"
#include "ui/form1.h"

void Form1::Command1_Click() {
    const QString reportFile = reportPath_.isEmpty() ? QString() : paths::localPath(reportPath_);
    // An editor that cannot be started is a warning to the operator, not an error that ends the
    // station: supervision and the report go on.
    try {
        Editor.open(reportFile);
    } catch (const StationError& error) {
        Errors.showWarning(windowTitle(), error.message());
    }
}
