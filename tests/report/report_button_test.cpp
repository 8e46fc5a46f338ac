/*
 * Checks which program the Report button starts, with which words, and what is said when none can
 * be started. The first two tests press the button of a TestStation whose editor only records or
 * fails. The others write desktop files into a FakeDesktop, run the probe in a child process with
 * that desktop's environment, and compare the line that a recording script left behind. All files
 * must be in place before open(), because the child reads them during its run.
 */
#include "report/text_editor.h"

#include "station_fixture.h"
#include "temp_drive.h"
#include "test_process.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>

namespace {

TEST(ReportButtonTest, OpensTheEditorWithNoFileBeforeStartThenTheReport) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    TestStation station;

    station.form->Command1_Click();
    station.useReport(QStringLiteral("c:\\Quorvanta\\Plant 1.txt"));
    station.form->Command1_Click();

    EXPECT_EQ(station.editor.opened,
              (QStringList{QString(), drive.local(QStringLiteral("Quorvanta/Plant 1.txt"))}));
}

TEST(ReportButtonTest, EditorThatCannotStartIsAWarningAndTheStationRunsOn) {
    TestStation station;
    station.editor.failToStart = true;
    // Started by hand, so that finding it still active at the end shows the failed click did not
    // stop it.
    station.core->Timer2->start();

    // A real mouse click also checks that the button is connected, which a direct call of
    // Command1_Click() would not.
    QTest::mouseClick(station.form->Command1, Qt::LeftButton);

    // The failure must arrive as a warning and leave the list of shown errors empty.
    EXPECT_TRUE(station.errors.shown.isEmpty());
    ASSERT_EQ(station.errors.warnings.size(), 1);
    EXPECT_EQ(station.errors.warnings.first().second,
              QStringLiteral("File not found: /no/such/editor"));
    EXPECT_TRUE(station.core->Timer2->isActive());
}

// A desktop of its own in a temporary folder: XDG_CONFIG_HOME is config/, XDG_CONFIG_DIRS etc/,
// XDG_DATA_HOME data/, XDG_DATA_DIRS share/, and bin/ the whole PATH. Every program in bin/
// (the editors and the terminal xterm) records the words it was started with, as
// "name|word|word", one line per start. GLib reads these folders once per process, so each open
// runs in a child process (text_editor_probe) with the desktop's environment.
class FakeDesktop {
  public:
    // All programs are links to one script, which takes its name from the link it was called by.
    // PATH holds only bin/, so the script gives its shell by full path and relies on printf being
    // built into it. Since xterm is such a link too, it records the command it was given without
    // running it: one line "xterm|-e|vi|..." and none from vi.
    FakeDesktop() {
        write(QStringLiteral("bin/record"),
              "#!/bin/sh\n"
              "{ printf '%s' \"${0##*/}\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; "
              "printf '\\n'; } >> \"$RECORDED_STARTS\"\n");
        // A file made through QFile is not executable, and without this bit none of the links
        // could be started.
        QFile::setPermissions(
            dir_.filePath(QStringLiteral("bin/record")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char* program : {"writer", "pad", "vi", "chosen", "visual", "ed", "xterm"}) {
            // The link target is relative and is resolved from bin/, where the script lies beside
            // the links.
            QFile::link(QStringLiteral("record"),
                        dir_.filePath(QStringLiteral("bin/") + QLatin1String(program)));
        }
    }

    void uninstall(const QString& program) const {
        QFile::remove(dir_.filePath(QStringLiteral("bin/") + program));
    }

    // Creates missing parent folders and replaces an existing file. A failed ASSERT returns from
    // this function only; the test carries on with the failure recorded.
    void write(const QString& relativePath, const QByteArray& content) const {
        const QString path = dir_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

    struct Outcome {
        int exitCode = -1;
        QString error;
        QString started;  // the recorded line of the program started, empty when none
    };

    // Opens `localFile` (empty: none) as the Report button does, with `variables` set.
    Outcome open(const QString& localFile, const std::map<QString, QString>& variables) const {
        // Starts empty and not from the test's own environment, so an EDITOR, VISUAL or
        // XDG_CURRENT_DESKTOP set on the developer's machine is not copied into a case.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), dir_.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("PATH"), dir_.filePath(QStringLiteral("bin")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir_.filePath(QStringLiteral("etc")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), dir_.filePath(QStringLiteral("share")));
        environment.insert(QStringLiteral("RECORDED_STARTS"), recordFile());
        // Inserted last, so a case's variable wins over a default of the same name set above.
        for (const auto& [name, value] : variables) {
            environment.insert(name, value);
        }
        // The script appends, so a line left by an earlier open() of the same desktop would end
        // the wait below at once and be taken for this start.
        QFile::remove(recordFile());
        // Without a file the probe gets no argument at all, which differs from getting an empty
        // one.
        const ProgramRun probe =
            runProgram(QStringLiteral(QUORVANTA_TEXT_EDITOR_PROBE),
                       localFile.isEmpty() ? QStringList() : QStringList{localFile}, environment);
        Outcome outcome{probe.exitCode, probe.err.trimmed(), {}};
        // The editor is started detached: its record may come after the probe has ended, and is
        // whole once its line has ended.
        const auto recorded = [&] {
            QFile record(recordFile());
            return record.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(record.readAll())
                                                    : QString();
        };
        // Waits only after success: a failed open is expected to start nothing, and waiting for a
        // line would only use up the time limit.
        if (outcome.exitCode == 0) {
            waitUntil([&] { return recorded().endsWith(QLatin1Char('\n')); });
        }
        // Read again after the wait. If no line came, this stays empty and the caller's comparison
        // fails.
        outcome.started = recorded().trimmed();
        return outcome;
    }

  private:
    QString recordFile() const { return dir_.filePath(QStringLiteral("started")); }

    QTemporaryDir dir_;
};

// text/plain is the second of two types, and %F takes a list of files. Without a file the code
// must vanish from the command, leaving "writer|--new-window".
const QByteArray kWriterEntry =
    "[Desktop Entry]\nType=Application\nName=Writer\nMimeType=text/html;text/plain;\n"
    "Exec=writer --new-window %F\n";
// The action group has an Exec of its own. Expecting "pad|-x|..." shows that the command is taken
// from the main group.
const QByteArray kPadEntry =
    "[Desktop Entry]\nType=Application\nName=Pad\nMimeType=text/plain\nExec=pad -x %f\n"
    "Actions=new\n[Desktop Action new]\nName=New\nExec=other\n";
// Has no MimeType, so it is used only where a mimeapps.list names it. Terminal=true is what brings
// xterm into the expected line.
const QByteArray kViEntry =
    "[Desktop Entry]\nType=Application\nName=Vi\nExec=vi %f\nTerminal=true\n";
// The space checks that the path arrives as one word; split, it would be recorded as
// "Plant|1.txt".
const QString kReport = QStringLiteral("/home/op/Quorvanta/Plant 1.txt");

// Several cases offer two candidates, so a wrong order shows up as the other program's name:
// QUORVANTA_EDITOR goes before the desktop's default, that default before VISUAL, and VISUAL
// before EDITOR. Commands from VISUAL and EDITOR are run in the terminal, while the one from
// QUORVANTA_EDITOR is started directly.
TEST(DesktopTextEditorTest, TheDesktopsChoiceOfEditor) {
    using Files = std::map<QString, QByteArray>;
    using Variables = std::map<QString, QString>;
    // There is no mimeinfo.cache here, so the MimeType lines alone do not make a handler. The case
    // without a default adds the cache, and the VISUAL and EDITOR cases depend on its absence.
    const Files installed = {{"share/applications/writer.desktop", kWriterEntry},
                             {"share/applications/pad.desktop", kPadEntry},
                             {"share/applications/vi.desktop", kViEntry}};
    const struct {
        const char* name;
        Files files;
        // XDG_CURRENT_DESKTOP=Test:Other makes GLib look for test-mimeapps.list, in lower case,
        // before the plain mimeapps.list.
        Variables variables;
        // For example, chosen --flag 'two words' "\$HOME" becomes the words chosen, --flag, two
        // words and $HOME: quotes group, the escaped dollar is not expanded, and the file is added
        // as the last word.
        QString started;  // with kReport for FILE
    } cases[] = {
        {"user default",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         {},
         "writer|--new-window|FILE"},
        {"first default not installed",
         {{"config/mimeapps.list",
           "[Default Applications]\ntext/plain=gone.desktop;pad.desktop;\n"}},
         {},
         "pad|-x|FILE"},
        {"desktop's own list first",
         {{"config/test-mimeapps.list", "[Default Applications]\ntext/plain=pad.desktop\n"},
          {"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         {{"XDG_CURRENT_DESKTOP", "Test:Other"}},
         "pad|-x|FILE"},
        {"user list before system list",
         {{"etc/mimeapps.list", "[Default Applications]\ntext/plain=pad.desktop\n"},
          {"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         {},
         "writer|--new-window|FILE"},
        {"entry whose TryExec is missing skipped",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop;pad.desktop\n"},
          {"share/applications/gone.desktop",
           "[Desktop Entry]\nType=Application\nName=Gone\nTryExec=/nonexistent/gone\n"
           "Exec=writer %f\n"}},
         {},
         "pad|-x|FILE"},
        {"no default: the installed handler of text files",
         {{"share/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=pad.desktop;\n"}},
         {},
         "pad|-x|FILE"},
        {"editor that needs a terminal runs in the desktop's terminal",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=vi.desktop\n"}},
         {},
         "xterm|-e|vi|FILE"},
        {"QUORVANTA_EDITOR before the desktop, split as a shell splits it",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         {{"QUORVANTA_EDITOR", "chosen --flag 'two words' \"\\$HOME\""}},
         "chosen|--flag|two words|$HOME|FILE"},
        {"desktop default before VISUAL",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         {{"VISUAL", "visual"}},
         "writer|--new-window|FILE"},
        {"no desktop default: VISUAL with its arguments in a terminal",
         {},
         {{"VISUAL", "visual -p --x"}, {"EDITOR", "ed"}},
         "xterm|-e|visual|-p|--x|FILE"},
        {"no desktop default and no VISUAL: EDITOR with its arguments in a terminal",
         {},
         {{"EDITOR", "ed -s"}},
         "xterm|-e|ed|-s|FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new desktop for each case, so no default or cache is carried over to the next.
        FakeDesktop desktop;
        for (const auto& [path, content] : installed) {
            desktop.write(path, content);
        }
        for (const auto& [path, content] : c.files) {
            desktop.write(path, content);
        }
        const FakeDesktop::Outcome opened = desktop.open(kReport, c.variables);
        EXPECT_EQ(opened.exitCode, 0) << opened.error.toStdString();
        // replace() changes the string in place, so it works on a copy; c.started is needed again
        // below.
        EXPECT_EQ(opened.started, QString(c.started).replace(QStringLiteral("FILE"), kReport));

        // Before Start there is no report: the same editor starts with no file.
        const FakeDesktop::Outcome empty = desktop.open({}, c.variables);
        EXPECT_EQ(empty.exitCode, 0) << empty.error.toStdString();
        // The separator is removed together with FILE, so an empty last word would fail:
        // "xterm|-e|vi|FILE" must become "xterm|-e|vi".
        EXPECT_EQ(empty.started, QString(c.started).remove(QStringLiteral("|FILE")));
    }
}

// In each case the probe must exit with 1, name the cause and start no program.
TEST(DesktopTextEditorTest, NothingThatCanOpenTheReportSaysWhatToSet) {
    const struct {
        const char* name;
        std::map<QString, QString> variables;
        // Compared as a beginning only. The open quote case stops at "(", because the parser's own
        // wording follows there.
        QString error;
        QByteArray mimeApps;  // the user's config/mimeapps.list, none when empty
        bool withTerminal = true;
    } cases[] = {
        {"no editor anywhere",
         {},
         "No text editor found: set QUORVANTA_EDITOR (e.g. QUORVANTA_EDITOR=mousepad)",
         {}},
        {"desktop default that needs a terminal, and no terminal",
         {},
         "Cannot start the editor: Vi (Unable to find terminal required for application): set "
         "QUORVANTA_EDITOR (e.g. QUORVANTA_EDITOR=mousepad)",
         "[Default Applications]\ntext/plain=vi.desktop\n",
         false},
        {"chosen editor not installed",
         {{"QUORVANTA_EDITOR", "/no/such/editor --new"}},
         "Cannot start the editor: /no/such/editor (not found): set QUORVANTA_EDITOR (e.g. "
         "QUORVANTA_EDITOR=mousepad)",
         {}},
        {"chosen editor with an open quote",
         {{"QUORVANTA_EDITOR", "chosen 'file"}},
         "Cannot start the editor: QUORVANTA_EDITOR=chosen 'file (",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        // Installed in every case, but without a MimeType it does not count as a handler, so the
        // first case still finds no editor.
        desktop.write(QStringLiteral("share/applications/vi.desktop"), kViEntry);
        if (!c.mimeApps.isEmpty()) {
            desktop.write(QStringLiteral("config/mimeapps.list"), c.mimeApps);
        }
        if (!c.withTerminal) {
            desktop.uninstall(QStringLiteral("xterm"));
        }
        const FakeDesktop::Outcome opened = desktop.open(kReport, c.variables);
        EXPECT_EQ(opened.exitCode, 1);
        EXPECT_TRUE(opened.error.startsWith(c.error)) << opened.error.toStdString();
        EXPECT_TRUE(opened.started.isEmpty()) << opened.started.toStdString();
    }
}

}  // namespace
