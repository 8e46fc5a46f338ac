/*
 * Handles the button click: finds the report's local path, asks textEditorCommand for a command
 * and starts it; without a report path the editor opens empty.
 */
#include "platform/paths.h"
#include "report/editor_launcher.h"
#include "report/text_editor.h"
#include "ui/form1.h"

void Form1::Command1_Click() {
    const QString reportFile =
        state.ReportPath.isEmpty() ? QString() : paths::localPath(state.ReportPath);
    const EditorCommand editor = textEditorCommand(reportFile);
    Editor.startDetached(editor.program, editor.arguments);
}
