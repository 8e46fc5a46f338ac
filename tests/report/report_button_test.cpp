#include "platform/station_error.h"
#include "report/process_editor_launcher.h"
#include "report/text_editor.h"

#include "station_fixture.h"
#include "temp_drive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>

namespace {

// Sets (or, with no value, removes) an environment variable for one scope.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::optional<QString>& value)
        : name_(name), previous_(qgetenv(name)), hadPrevious_(qEnvironmentVariableIsSet(name)) {
        if (value) {
            qputenv(name, value->toLocal8Bit());
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (hadPrevious_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    QByteArray previous_;
    bool hadPrevious_;
};

const QString kReportWithBlanks = QStringLiteral("c:\\Quorvanta\\Plant 1.txt");

TEST(ReportButtonTest, ChosenEditorGetsTheReportAsOneArgument) {
    TempDrive drive;
    drive.makeDir(QStringLiteral("Quorvanta"));
    ScopedEnvironment editor("QUORVANTA_EDITOR", QStringLiteral("/opt/editor/bin/edit"));
    TestStation station;

    station.form->Command1_Click();
    station.form->state.ReportPath = kReportWithBlanks;
    station.form->Command1_Click();

    using Start = QPair<QString, QStringList>;
    EXPECT_EQ(station.editor.starts,
              (QList<Start>{{QStringLiteral("/opt/editor/bin/edit"), {}},
                            {QStringLiteral("/opt/editor/bin/edit"),
                             {drive.local(QStringLiteral("Quorvanta/Plant 1.txt"))}}}));
}

// A desktop with its own association lists and application entries: XDG_CONFIG_HOME is
// config/, XDG_CONFIG_DIRS etc/, XDG_DATA_HOME data/, XDG_DATA_DIRS share/.
class FakeDesktop {
  public:
    explicit FakeDesktop(const std::optional<QString>& currentDesktop)
        : configHome_("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config"))),
          configDirs_("XDG_CONFIG_DIRS", dir_.filePath(QStringLiteral("etc"))),
          dataHome_("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data"))),
          dataDirs_("XDG_DATA_DIRS", dir_.filePath(QStringLiteral("share"))),
          currentDesktop_("XDG_CURRENT_DESKTOP", currentDesktop),
          chosenEditor_("QUORVANTA_EDITOR", std::nullopt) {}

    void write(const QString& relativePath, const QByteArray& content) const {
        const QString path = dir_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

  private:
    QTemporaryDir dir_;
    ScopedEnvironment configHome_;
    ScopedEnvironment configDirs_;
    ScopedEnvironment dataHome_;
    ScopedEnvironment dataDirs_;
    ScopedEnvironment currentDesktop_;
    ScopedEnvironment chosenEditor_;
};

const QByteArray kWriterEntry =
    "[Desktop Entry]\nName=Writer\nMimeType=text/html;text/plain;\nExec=writer --new-window %F\n";
const QByteArray kPadEntry =
    "[Desktop Action new]\nExec=other\n[Desktop Entry]\nName=Pad\nMimeType=text/plain\n"
    "Exec=\"/opt/Plain \\\\\"Pad\\\"/pad\" -x\\s%f\n";

TEST(ReportButtonTest, DesktopDefaultTextEditorIsStarted) {
    const std::map<QString, EditorCommand> editors = {
        {QStringLiteral("writer"), {QStringLiteral("writer"), {QStringLiteral("--new-window")}}},
        {QStringLiteral("terminal editor"),
         {QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e"), QStringLiteral("vi")}}},
        {QStringLiteral("pad"), {QStringLiteral("/opt/Plain \"Pad\"/pad"), {QStringLiteral("-x")}}},
    };
    using Files = std::map<QString, QByteArray>;
    const Files installed = {
        {"share/applications/writer.desktop", kWriterEntry},
        {"share/applications/vi.desktop", "[Desktop Entry]\nExec=vi %f\nTerminal=true\n"},
        {"share/applications/pad.desktop", kPadEntry}};
    const struct {
        const char* name;
        std::optional<QString> currentDesktop;
        Files files;
        QString expected;
    } cases[] = {
        {"user default",
         std::nullopt,
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         "writer"},
        {"first default not installed",
         std::nullopt,
         {{"config/mimeapps.list",
           "[Added Associations]\ntext/plain=writer.desktop\n"
           "[Default "
           "Applications]\ntext/html=writer.desktop\ntext/plain=gone.desktop;pad.desktop;\n"}},
         "pad"},
        {"desktop's own list first",
         QStringLiteral("Test:Other"),
         {{"config/other-mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"},
          {"config/test-mimeapps.list", "[Default Applications]\ntext/plain=pad.desktop\n"},
          {"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         "pad"},
        {"user list before system list",
         std::nullopt,
         {{"etc/mimeapps.list", "[Default Applications]\ntext/plain=pad.desktop\n"},
          {"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"}},
         "writer"},
        {"hidden user entry removes the system one",
         std::nullopt,
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n"},
          {"data/applications/writer.desktop", "[Desktop Entry]\nHidden=true\n"}},
         "pad"},
        {"no default: an entry that declares the type", std::nullopt, {}, "pad"},
        {"removed association skipped",
         std::nullopt,
         {{"config/mimeapps.list", "[Removed Associations]\ntext/plain=pad.desktop\n"}},
         "writer"},
        {"added association before the declaring entries",
         std::nullopt,
         {{"data/applications/mimeapps.list", "[Added Associations]\ntext/plain=writer.desktop\n"}},
         "writer"},
        {"editor in a terminal",
         std::nullopt,
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=vi.desktop\n"}},
         "terminal editor"},
        {"entry with a malformed Exec skipped",
         std::nullopt,
         {{"config/mimeapps.list",
           "[Default Applications]\ntext/plain=broken.desktop;writer.desktop\n"},
          {"share/applications/broken.desktop", "[Desktop Entry]\nExec=\"broken %f\n"}},
         "writer"},
    };
    TempDrive drive;
    const QString reportFile = drive.makeDir(QStringLiteral("Quorvanta")) + "/Plant 1.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop(c.currentDesktop);
        for (const auto& [path, content] : installed) {
            desktop.write(path, content);
        }
        for (const auto& [path, content] : c.files) {
            desktop.write(path, content);
        }
        TestStation station;
        station.form->Command1_Click();
        station.form->state.ReportPath = kReportWithBlanks;
        station.form->Command1_Click();

        const EditorCommand& editor = editors.at(c.expected);
        ASSERT_EQ(station.editor.starts.size(), 2);
        EXPECT_EQ(station.editor.starts[0].first, editor.program);
        EXPECT_EQ(station.editor.starts[0].second, editor.arguments);
        EXPECT_EQ(station.editor.starts[1].first, editor.program);
        EXPECT_EQ(station.editor.starts[1].second, editor.arguments + QStringList{reportFile});
    }
}

TEST(ReportButtonTest, NoEditorAnywhereIsToldToTheOperator) {
    FakeDesktop desktop(std::nullopt);
    TestStation station;
    station.form->Command1_Click();
    ASSERT_EQ(station.errors.shown.size(), 1);
    EXPECT_TRUE(station.errors.shown.first().second.startsWith(QStringLiteral("File not found: ")));
    EXPECT_TRUE(station.errors.shown.first().second.contains(QStringLiteral("QUORVANTA_EDITOR")));
    EXPECT_TRUE(station.editor.starts.isEmpty());
}

TEST(ReportButtonTest, ExecValues) {
    const QString file = QStringLiteral("/home/op/Quorvanta/100%f report.txt");
    const struct {
        const char* name;
        QString exec;
        QString file;
        std::optional<QStringList> words;
    } cases[] = {
        {"file code", "edit %U", file, QStringList{"edit", file}},
        {"file code without file", "edit --new %f", {}, QStringList{"edit", "--new"}},
        {"no file code", "edit", file, QStringList{"edit", file}},
        {"quoted program", "\"/opt/My Edit/edit\" --file=%f", file,
         QStringList{"/opt/My Edit/edit", "--file=" + file}},
        {"escapes in quotes", "edit \"a\\\"b\\\\c\\$d\"", {}, QStringList{"edit", "a\"b\\c$d"}},
        {"entry codes",
         "edit %i %c %k",
         {},
         QStringList{"edit", "--icon", "pen", "Edit", "/e.desktop"}},
        {"percent and deprecated codes", "edit 100%% %d %m", {}, QStringList{"edit", "100%"}},
        {"no shell", "edit $HOME ;rm `x`", {}, QStringList{"edit", "$HOME", ";rm", "`x`"}},
        {"unknown code", "edit %x", file, std::nullopt},
        {"trailing percent", "edit %", file, std::nullopt},
        {"open quote", "edit \"%f", file, std::nullopt},
        {"empty", "", file, std::nullopt},
        {"only a file code", "%f", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = execCommand(c.exec, c.file, QStringLiteral("pen"),
                                         QStringLiteral("Edit"), QStringLiteral("/e.desktop"));
        ASSERT_EQ(command.has_value(), c.words.has_value());
        if (command) {
            EXPECT_EQ(QStringList{command->program} + command->arguments, *c.words);
        }
    }
}

TEST(ProcessEditorLauncherTest, StartsTheProgramWithoutAShell) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a b; touch injected"));
    ProcessEditorLauncher launcher;
    launcher.startDetached(QStringLiteral("touch"), {target});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("injected")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("injected"))));
}

TEST(ProcessEditorLauncherTest, MissingProgramIsNamed) {
    ProcessEditorLauncher launcher;
    try {
        launcher.startDetached(QStringLiteral("/nonexistent/editor"), {});
        ADD_FAILURE() << "no error raised";
    } catch (const StationError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::FileNotFound);
        EXPECT_EQ(error.where(), QStringLiteral("/nonexistent/editor"));
    }
}

}  // namespace

namespace {

TEST(ReportButtonTest, EditorThatCannotStartIsToldAndTheStationRunsOn) {
    ScopedEnvironment editor("QUORVANTA_EDITOR", QStringLiteral("/no/such/editor"));
    TestStation station;
    station.editor.failToStart = true;
    station.form->Timer2->start();

    QTest::mouseClick(station.form->Command1, Qt::LeftButton);

    ASSERT_EQ(station.errors.shown.size(), 1);
    EXPECT_EQ(station.errors.shown.first().second,
              QStringLiteral("File not found: /no/such/editor"));
    EXPECT_TRUE(station.form->Timer2->isActive());
}

}  // namespace
