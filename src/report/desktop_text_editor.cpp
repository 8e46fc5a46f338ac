/*
 * Opens a text file in an editor taken from the first source that offers one. A chosen command
 * line is split by GLib and started through QProcess, while the desktop's default application and
 * the terminal editors both go through launch and GIO. The first source found is final: when its
 * editor fails to start, a StationError is thrown and no later source is tried. An empty file path
 * starts the editor without a document.
 */
#include "report/desktop_text_editor.h"

#include "platform/station_error.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

// GLib's headers use `signals` as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>
#include <utility>

namespace {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, GErrorFree>;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPointer = std::unique_ptr<GAppInfo, GObjectUnref>;
using FilePointer = std::unique_ptr<GFile, GObjectUnref>;

const QString kEditorHint = QStringLiteral("set QUORVANTA_EDITOR (e.g. QUORVANTA_EDITOR=mousepad)");

// The operator learns which editor failed, why, and what to set instead.
[[noreturn]] void cannotStart(const QString& editor, const QString& reason) {
    throw StationError(ErrorKind::EditorNotStarted,
                       QStringLiteral("%1 (%2): %3").arg(editor, reason, kEditorHint));
}

void startChosen(const QString& commandLine, const QString& localFile) {
    int count = 0;
    char** words = nullptr;
    GError* parseError = nullptr;
    // An empty or blank command line is a parse error too, so words[0] exists once this succeeds.
    if (!g_shell_parse_argv(commandLine.toLocal8Bit().constData(), &count, &words, &parseError)) {
        // cannotStart throws, so the owning pointer frees the error during unwinding, after its
        // message has been copied.
        const ErrorPointer error(parseError);
        cannotStart(QStringLiteral("QUORVANTA_EDITOR=") + commandLine,
                    QString::fromUtf8(error->message));
    }
    QStringList arguments;
    // For the command line mousepad --tab "a b", count is 3: the program is mousepad and the
    // arguments are --tab and a b.
    for (int i = 1; i < count; ++i) {
        arguments << QString::fromLocal8Bit(words[i]);
    }
    const QString program = QString::fromLocal8Bit(words[0]);
    g_strfreev(words);
    if (!localFile.isEmpty()) {
        // Added after the split as one argument, so a path with spaces needs no quoting.
        arguments << localFile;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (process.startDetached()) {
        return;
    }
    // Asked only after a failed start, to give the plain reason: findExecutable searches PATH, and
    // the second test covers a program named by its path.
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable()) {
        cannotStart(program, QStringLiteral("not found"));
    }
    cannotStart(program, process.errorString());
}

void launch(GAppInfo* application, const QString& localFile) {
    FilePointer file;
    // A null pointer is GLib's empty list, so without a file the application is launched with no
    // document.
    GList* files = nullptr;
    if (!localFile.isEmpty()) {
        file.reset(g_file_new_for_path(QFile::encodeName(localFile).constData()));
        files = g_list_append(files, file.get());
    }
    GError* launchError = nullptr;
    const bool launched = g_app_info_launch(application, files, nullptr, &launchError);
    // Frees the list's cells only; the GFile still belongs to `file`.
    g_list_free(files);
    if (!launched) {
        const ErrorPointer error(launchError);
        cannotStart(QString::fromUtf8(g_app_info_get_name(application)),
                    QString::fromUtf8(error->message));
    }
}

}  // namespace

DesktopTextEditor::DesktopTextEditor(QString chosen, QStringList terminalEditors)
    : chosen_(std::move(chosen)), terminalEditors_(std::move(terminalEditors)) {}

void DesktopTextEditor::open(const QString& localFile) {
    if (!chosen_.isEmpty()) {
        startChosen(chosen_, localFile);
        return;
    }
    if (const AppInfoPointer application(g_app_info_get_default_for_type("text/plain", FALSE));
        application) {
        launch(application.get(), localFile);
        return;
    }
    // The body returns or throws on its first pass, so the throw after the loop is reached only
    // when the list is empty.
    for (const QString& commandLine : terminalEditors_) {
        GError* createError = nullptr;
        const AppInfoPointer application(
            g_app_info_create_from_commandline(commandLine.toLocal8Bit().constData(), nullptr,
                                               G_APP_INFO_CREATE_NEEDS_TERMINAL, &createError));
        if (!application) {
            const ErrorPointer error(createError);
            cannotStart(commandLine, QString::fromUtf8(error->message));
        }
        launch(application.get(), localFile);
        return;
    }
    throw StationError(ErrorKind::NoTextEditor, kEditorHint);
}
