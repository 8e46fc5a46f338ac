/*
 * Turns the command line into one command and runs it, in a console process or under a window. The
 * tables of commands and modifiers feed both the option parser and the text of --help, so what is
 * accepted and what is described come from the same rows. parseCommandLine returns either a filled
 * CommandLine or a sentence saying what is wrong, which main prints before it ends with status 2.
 * main then builds the kind of Qt application object the command needs and hands over to that
 * command's run function, whose result is the exit status. The commands with a window leave the
 * switch and share the code at the end, which first makes sure a display was named.
 */
#include "app/headless.h"
#include "app/window_main.h"
#include "check/history_command.h"
#include "check/station_check.h"
#include "config/cell_listing.h"
#include "config/check_workbook.h"
#include "config/configuration_reader.h"
#include "demo/demo_mode.h"
#include "platform/paths.h"
#include "platform/qt_message_filter.h"
#include "platform/station_settings.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QProcessEnvironment>
#include <QTimeZone>

#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

namespace {

// Each value has one row in kCommands, found by rowOf, and one case in main. Station is what
// remains when no other command's option is given.
enum class Command {
    Station,
    Start,
    Headless,
    Demo,
    Check,
    CheckWorkbook,
    Cells,
    History,
    VerifyHistory,
    Help,
    Version
};

// An option that goes with some commands, e.g. --json.
struct Modifier {
    // Without dashes. The same string stands in CommandRow::modifiers and is the key in
    // CommandLine::modifiers; a name listed in a command's row but not in kModifiers would be left
    // out of the synopsis and be unknown to the parser.
    QString name;
    // Also tells the parser whether the next word belongs to the option: with a value name it is
    // consumed, without one it stays an argument.
    QString valueName;  // empty for a flag
    QString help;
    // When false, parseCommandLine refuses a second value, because main reads just the first one.
    bool repeated = false;  // may be given more than once
};

// The program's commands, one row each: the option that selects it (none for the station itself),
// its value, the further arguments it takes, the modifiers it accepts and what --help says of it.
// A new command is one row here and one case in main().
struct CommandRow {
    Command command;
    // The first name is the one shown in the synopsis and in error messages; later ones are
    // aliases, such as "h" for "help".
    QStringList names;
    // For a value the parser binds to the option itself. It ends up in CommandLine::value, while
    // the words counted by maxArguments go to CommandLine::arguments.
    QString valueName;
    // Text for the help alone; the parser does not read from it whether an argument is required.
    QString argumentsSynopsis;  // e.g. "[DIR]"
    // An upper limit only. That a PATH must be present is tested in the command's case in main.
    qsizetype maxArguments;
    QStringList modifiers;
    QString help;
};

const QList<Modifier> kModifiers{
    {QStringLiteral("from"), QStringLiteral("TIME"),
     QStringLiteral("from TIME, ISO 8601 (2026-03-08T06:00; without an offset the station's local "
                    "time); default 24 hours before --to")},
    {QStringLiteral("to"), QStringLiteral("TIME"), QStringLiteral("up to TIME; default now")},
    {QStringLiteral("channel"), QStringLiteral("N"),
     QStringLiteral("only channel N (0..15) and the events of no channel; given again for more"),
     true},
    {QStringLiteral("csv"), {}, QStringLiteral("print CSV (RFC 4180, UTF-8, CRLF)")},
    {QStringLiteral("json"), {}, QStringLiteral("print the same as one JSON object")},
    {QStringLiteral("summary"),
     {},
     QStringLiteral("per channel: hours in state 1, starts (0 to 1) and the last change")},
    {QStringLiteral("head"), QStringLiteral("SEQ:HASH"),
     QStringLiteral("also check the chain against a head witnessed outside the file")},
    {QStringLiteral("sheet"), QStringLiteral("NAME"), QStringLiteral("only the sheet NAME")}};

// The station's row stays first: rowOf falls back to the first row, and usage() and options()
// print the commands in this order.
const QList<CommandRow> kCommands{
    {Command::Station,
     {},
     {},
     {},
     0,
     {},
     QStringLiteral("Without an option it is the station: its window opens, and Start reads the "
                    "workbook in the path box.")},
    {Command::Start,
     {QStringLiteral("start")},
     {},
     QStringLiteral("[WORKBOOK]"),
     1,
     {},
     QStringLiteral("the station, unattended: Start is pressed at once with WORKBOOK (default "
                    "c:\\Quorvanta\\I-O.xls) in the path box, and again every 10 s while the "
                    "file is missing; an error that ends the station also goes to standard error, "
                    "and its message closes by itself after 30 s (exit 1)")},
    {Command::Headless,
     {QStringLiteral("headless")},
     {},
     QStringLiteral("[WORKBOOK]"),
     1,
     {},
     QStringLiteral("the station without a window and without a display, as a system service runs "
                    "it: started as --start starts it, the status line's texts on standard "
                    "error, ended by SIGTERM (exit 0); an error that ends the station goes to "
                    "standard error (exit 1)")},
    {Command::Demo,
     {QStringLiteral("demo")},
     {},
     QStringLiteral("[DIR]"),
     1,
     {},
     QStringLiteral("a demo station on simulated modules, its folder DIR (default "
                    "~/Quorvanta-demo) made or reused; with mosquitto installed, also a broker "
                    "of its own serving the web page, whose address it prints")},
    {Command::Check,
     {QStringLiteral("check")},
     {},
     QStringLiteral("PATH"),
     1,
     {QStringLiteral("json")},
     QStringLiteral("check the whole station folder of workbook PATH as Start and the running "
                    "station meet it: the workbook, pictures, sounds, icon frames, report folder "
                    "and ports (exit 0, warnings printed, or 1 on an error)")},
    {Command::CheckWorkbook,
     {QStringLiteral("check-workbook")},
     QStringLiteral("PATH"),
     {},
     0,
     {QStringLiteral("json")},
     QStringLiteral("read a workbook as Start does and print the configuration or the error (exit "
                    "0 or 1)")},
    {Command::Cells,
     {QStringLiteral("cells")},
     QStringLiteral("PATH"),
     {},
     0,
     {QStringLiteral("sheet"), QStringLiteral("json")},
     QStringLiteral("print every cell of the workbook (or of sheet NAME) as Start reads it: "
                    "address, kind, text (exit 0 or 1)")},
    {Command::History,
     {QStringLiteral("history")},
     {},
     QStringLiteral("PATH"),
     1,
     {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("channel"),
      QStringLiteral("csv"), QStringLiteral("json"), QStringLiteral("summary")},
     QStringLiteral("print the events of the history of the station of workbook PATH "
                    "(c:\\Quorvanta\\NAME.history), in the station's zone, which every output "
                    "names (exit 0, or 1 when there is no history to read)")},
    {Command::VerifyHistory,
     {QStringLiteral("verify-history")},
     {},
     QStringLiteral("PATH"),
     1,
     {QStringLiteral("head")},
     QStringLiteral("check every row of the history of the station of workbook PATH and that no "
                    "seq is missing unexplained; name the first row changed, deleted, inserted "
                    "or moved (exit 0 when whole, 1 otherwise)")},
    {Command::Help,
     {QStringLiteral("help"), QStringLiteral("h")},
     {},
     {},
     0,
     {},
     QStringLiteral("this text")},
    {Command::Version,
     {QStringLiteral("version")},
     {},
     {},
     0,
     {},
     QStringLiteral("the program's version")},
};

// Qt's own options, which QApplication takes from the command line where a window opens.
const QStringList kQtValueOptions{
    QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"),    QStringLiteral("display"),
    QStringLiteral("geometry"),        QStringLiteral("session"),
    QStringLiteral("style"),           QStringLiteral("stylesheet"),
    QStringLiteral("qmljsdebugger")};
// Kept apart from the options with a value so that the parser does not swallow the next word:
// after -style it is the style's name, after -reverse it is still an argument.
const QStringList kQtFlagOptions{QStringLiteral("reverse"), QStringLiteral("widgetcount")};

// Printed as it stands, without helpEntry, so the lines are broken by hand and the descriptions
// start at the same column 30.
const char kEnvironment[] =
    "Environment:\n"
    "  QUORVANTA_DRIVE_C           folder that stands for drive C: (default: home directory);\n"
    "                              QUORVANTA_DRIVE_X likewise for any drive letter X\n"
    "  QUORVANTA_COMn              device of serial line COMn (default /dev/ttyS<n-1>), or\n"
    "                              tcp://HOST:PORT for an Ethernet-to-serial gateway\n"
    "  QUORVANTA_DCON_TIMEOUT_MS   how long a module's reply is waited for, 1..2000 ms\n"
    "                              (default 200)\n"
    "  QUORVANTA_EDITOR            editor the Report button starts, a command line (default:\n"
    "                              the desktop's text editor, else $VISUAL or $EDITOR in a\n"
    "                              terminal)\n"
    "  QUORVANTA_REPORT_ENCODING   encoding of the event report, any name iconv knows\n"
    "                              (e.g. windows-1251; default UTF-8)\n"
    "\n"
    "Qt's own options (-platform NAME, -display DISPLAY, -style NAME...) are accepted and take\n"
    "effect where a window opens.\n";

// The files the station reads and writes, and those the package installs.
const QList<std::pair<QString, QString>> kFiles{
    {QStringLiteral("c:\\Quorvanta\\"),
     QStringLiteral("the station folder: ~/Quorvanta/, or Quorvanta/ in $QUORVANTA_DRIVE_C (for "
                    "the system service /var/lib/quorvanta/Quorvanta/)")},
    {QStringLiteral("c:\\Quorvanta\\I-O.xls"),
     QStringLiteral("the workbook Start reads by default (.xls, .xlsx or .ods)")},
    {QStringLiteral("c:\\Quorvanta\\NAME.txt"),
     QStringLiteral("the event report of the process named NAME")},
    {QStringLiteral("c:\\Quorvanta\\NAME.mqtt-queue"),
     QStringLiteral("the plant link's events the broker has not yet taken")},
    {QStringLiteral("c:\\Quorvanta\\NAME.mqtt-numbering"),
     QStringLiteral("the plant link's event numbers (stream, seq), kept across restarts")},
    {QStringLiteral("c:\\Quorvanta\\NAME.history"),
     QStringLiteral("the history of every event (SQLite), for --history and --verify-history")},
    {QStringLiteral("c:\\Quorvanta\\NAME.alarms"),
     QStringLiteral("the alarms shelved and until when, kept across restarts")},
    {QStringLiteral("c:\\Quorvanta\\.quorvanta.lock"),
     QStringLiteral("locked while a station runs on the folder; never deleted")},
    {QStringLiteral("c:\\Quorvanta\\Pic\\QV*.ico"),
     QStringLiteral("QV.ico, QV1.ico ... QV10.ico: the frames of the window icon")},
    {QStringLiteral("/usr/lib/systemd/system/quorvanta.service"),
     QStringLiteral("the station without a window as a system service (user quorvanta)")},
    {QStringLiteral("/usr/share/quorvanta/quorvanta-desktop.service"),
     QStringLiteral("a systemd user unit for the station with its window")},
    {QStringLiteral("/usr/share/quorvanta/quorvanta-autostart.desktop"),
     QStringLiteral("an autostart entry for the station with its window")},
    {QStringLiteral("/usr/share/quorvanta/demo/Quorvanta/"),
     QStringLiteral("the demo station folder, which --demo copies")},
    {QStringLiteral("/usr/share/quorvanta/web/"),
     QStringLiteral("the plant's web page, for the broker to serve (the snippet in "
                    "/usr/share/quorvanta/mosquitto/)")}};

// Status 2 comes from printUsageError, which main also uses when a required PATH is absent. A
// missing display gives 1, not 2.
const QList<std::pair<QString, QString>> kExitStatus{
    {QStringLiteral("0"),
     QStringLiteral("the station ended by Exit or a signal; a check or a listing found nothing "
                    "that would end the station")},
    {QStringLiteral("1"),
     QStringLiteral("an error ended the station; a check or a listing found one")},
    {QStringLiteral("2"), QStringLiteral("a usage error")}};

// An accepted command line, already checked against the row of its command. For --help and
// --version only the command is set.
struct CommandLine {
    Command command = Command::Station;
    // Filled only for rows with a valueName, that is --check-workbook and --cells; empty for the
    // others.
    QString value;
    QStringList arguments;
    // A flag is stored with an empty list, so ask for it with contains() and not by its value.
    QHash<QString, QStringList> modifiers;  // the modifiers given, with their values
    bool displayChosen = false;             // Qt's -platform or -display option is given
};

// Puts together the option, its value, its arguments and its modifiers in the row's order. The row
// of --cells gives "quorvanta --cells PATH [--sheet NAME] [--json]", the station's row just
// "quorvanta". A repeatable modifier gets dots after its bracket: "[--channel N]...".
QString synopsis(const CommandRow& row) {
    QStringList words{QStringLiteral("quorvanta")};
    if (!row.names.isEmpty()) {
        words << QStringLiteral("--") + row.names.first();
    }
    if (!row.valueName.isEmpty()) {
        words << row.valueName;
    }
    if (!row.argumentsSynopsis.isEmpty()) {
        words << row.argumentsSynopsis;
    }
    for (const QString& name : row.modifiers) {
        for (const Modifier& modifier : kModifiers) {
            if (modifier.name == name) {
                words << QStringLiteral("[--%1%2]%3")
                             .arg(name,
                                  modifier.valueName.isEmpty()
                                      ? QString()
                                      : QLatin1Char(' ') + modifier.valueName,
                                  modifier.repeated ? QStringLiteral("...") : QString());
            }
        }
    }
    return words.join(QLatin1Char(' '));
}

// In characters, newline not counted. Words are never split, so one that is longer by itself still
// passes this limit.
constexpr qsizetype kWidth = 96;

// A paragraph of `text`, wrapped at kWidth.
QString paragraph(const QString& text) {
    QString lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // The 1 is the space before the word: at 90 characters a word of 5 fills the line to
        // exactly 96 and stays, a word of 6 moves to the next. An empty line takes a word of any
        // length, or an overlong first word would put a blank line before itself.
        if (!line.isEmpty() && line.size() + 1 + word.size() > kWidth) {
            lines += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line has not been added to `lines` in the loop, since that happens only when a
    // further word does not fit.
    return lines + line + QLatin1Char('\n');
}

// `text` after a left column of kHelpColumn characters, wrapped at kWidth.
QString helpEntry(const QString& left, const QString& text) {
    constexpr qsizetype kHelpColumn = 30;
    QString entry;
    QString line = QStringLiteral("  ") + left;
    // The indent of 2 and a gap of at least 2 must fit in the 30 columns, so up to 26 characters
    // share a line with the description. "--demo [DIR]" does; "--cells PATH [--sheet NAME]
    // [--json]" gets a line of its own, and the description starts below it.
    if (line.size() + 2 > kHelpColumn) {
        entry += line + QLatin1Char('\n');
        line.clear();
    }
    for (const QString& word : text.split(QLatin1Char(' '))) {
        // A line longer than the left column already holds a word. Without this second test a word
        // too wide for the rest of the line would push out a line with no description on it.
        if (line.size() + 1 + word.size() > kWidth && line.size() > kHelpColumn) {
            entry += line + QLatin1Char('\n');
            line.clear();
        }
        // A line shorter than the column holds no word yet: it is padded to exactly 30, and the
        // word follows without a further space. This serves both the first line and the empty ones
        // after a break.
        line = (line.size() < kHelpColumn ? line.leftJustified(kHelpColumn)
                                          : line + QLatin1Char(' ')) +
               word;
    }
    return entry + line + QLatin1Char('\n');
}

// The synopsis of every command, "Usage:" and "  or:" lines as the man page's SYNOPSIS takes
// them.
QString usage() {
    QString text;
    for (const CommandRow& row : kCommands) {
        // Both prefixes are seven characters wide, so the synopses line up. Text that is still
        // empty marks the first row.
        text += (text.isEmpty() ? QStringLiteral("Usage: ") : QStringLiteral("  or:  ")) +
                synopsis(row) + QLatin1Char('\n');
    }
    return text;
}

QString helpSection(const QString& title, const QList<std::pair<QString, QString>>& entries) {
    QString text = title + QStringLiteral(":\n");
    for (const auto& [left, help] : entries) {
        text += helpEntry(left, help);
    }
    return text;
}

// What each command and each modifier does.
QString options() {
    QString text = QStringLiteral("Options:\n");
    for (const CommandRow& row : kCommands) {
        if (row.names.isEmpty()) {
            continue;  // the station itself: the description says what it is
        }
        // Drops the first word, the program's name, so that "quorvanta --demo [DIR]" leaves
        // "--demo [DIR]".
        const QString left = synopsis(row).section(QLatin1Char(' '), 1);
        text += helpEntry(left, row.help);
    }
    for (const Modifier& modifier : kModifiers) {
        // The commands are collected from their rows and not kept with the modifier, so a row that
        // gains a modifier shows up here by itself. For json this gives "with --check,
        // --check-workbook, --cells, --history: ...".
        QStringList owners;
        for (const CommandRow& row : kCommands) {
            if (row.modifiers.contains(modifier.name)) {
                owners << QStringLiteral("--") + row.names.first();
            }
        }
        text += helpEntry(
            QStringLiteral("--%1%2").arg(
                modifier.name,
                modifier.valueName.isEmpty() ? QString() : QLatin1Char(' ') + modifier.valueName),
            QStringLiteral("with %1: %2").arg(owners.join(QStringLiteral(", ")), modifier.help));
    }
    return text;
}

// Returns a reference into kCommands, not a copy; parseCommandLine depends on that when it
// compares rows by address.
const CommandRow& rowOf(Command command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command) {
            return row;
        }
    }
    return kCommands.first();
}

// The argument that named option `name`, as the user typed it ("-bogus", "--bogus=1").
QString typedOption(const QStringList& arguments, const QString& name) {
    // The parser reports an unknown name without its dashes. For "--bogus=1" and the name "bogus"
    // the part before "=" matches and "--bogus" is returned; when no word matches, the two-dash
    // form is made up from the name.
    for (const QString& argument : arguments) {
        const QString bare = argument.section(QLatin1Char('='), 0, 0);
        if (bare == QStringLiteral("-") + name || bare == QStringLiteral("--") + name) {
            return bare;
        }
    }
    return QStringLiteral("--") + name;
}

// --help or --version, whichever comes first, when either is among the options: they answer
// whatever else the command line holds (`quorvanta --demo --help`).
std::optional<Command> informationAsked(const QStringList& arguments) {
    // Starts after the program's name and looks at whole words, before any option takes its value:
    // a "--help" standing where a value belongs counts too, "--help=1" does not.
    for (const QString& argument : arguments.mid(1)) {
        // By convention the words after a bare "--" are arguments, even those that look like
        // options.
        if (argument == QStringLiteral("--")) {
            break;
        }
        for (const Command command : {Command::Help, Command::Version}) {
            for (const QString& name : rowOf(command).names) {
                if (argument == QStringLiteral("-") + name ||
                    argument == QStringLiteral("--") + name) {
                    return command;
                }
            }
        }
    }
    return std::nullopt;
}

// The command the arguments ask for, or what is wrong with them.
std::variant<CommandLine, QString> parseCommandLine(const QStringList& arguments) {
    // Comes before the parser, so that an unknown option or a missing value elsewhere cannot turn
    // a call for help into an error.
    if (const std::optional<Command> information = informationAsked(arguments)) {
        CommandLine line;
        line.command = *information;
        return line;
    }
    QCommandLineParser parser;
    // Qt's own options are usually written with one dash. In the parser's default mode "-platform"
    // would be read as a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const CommandRow& row : kCommands) {
        if (!row.names.isEmpty()) {
            parser.addOption(QCommandLineOption(row.names, row.help, row.valueName));
        }
    }
    for (const Modifier& modifier : kModifiers) {
        // No description is given, because options() writes the help and the parser's own help
        // text is not used.
        parser.addOption(QCommandLineOption(modifier.name, QString(), modifier.valueName));
    }
    // These are registered so that the parser does not reject them. Apart from platform and
    // display their values are not looked at here; QApplication reads them from argv itself.
    for (const QStringList* names : {&kQtValueOptions, &kQtFlagOptions}) {
        for (const QString& name : *names) {
            // The address of the list tells which of the two is being registered: those from the
            // first take a value, those from the second are flags.
            parser.addOption(QCommandLineOption(
                name, QString(), names == &kQtValueOptions ? QStringLiteral("VALUE") : QString()));
        }
    }
    // parse() only reports failure, where process() would print a message and end the program by
    // itself; this way main decides on text and exit status.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            return QStringLiteral("unknown option \"%1\"")
                .arg(typedOption(arguments, parser.unknownOptionNames().first()));
        }
        // What is left are errors such as a value missing after its option, told in Qt's words.
        return parser.errorText();
    }

    CommandLine line;
    // Doubles as the mark for "no command option seen yet", which the loop below tests.
    const CommandRow* chosen = &rowOf(Command::Station);
    // Modifiers and Qt's options match no row and pass through. The same command given twice
    // matches `chosen` and is accepted.
    for (const QString& name : parser.optionNames()) {
        for (const CommandRow& row : kCommands) {
            if (!row.names.contains(name) || &row == chosen) {
                continue;
            }
            // The later option is named first: "--demo --check" gives "--check cannot be combined
            // with --demo".
            if (chosen->command != Command::Station) {
                return QStringLiteral("--%1 cannot be combined with --%2")
                    .arg(row.names.first(), chosen->names.first());
            }
            chosen = &row;
        }
    }
    line.command = chosen->command;
    line.displayChosen =
        parser.isSet(QStringLiteral("platform")) || parser.isSet(QStringLiteral("display"));
    // A second pass, because a modifier may stand before its command. In "--json --check PATH" a
    // single pass would judge --json against the station, which takes no modifiers.
    for (const QString& name : parser.optionNames()) {
        for (const Modifier& modifier : kModifiers) {
            if (modifier.name != name) {
                continue;
            }
            if (!chosen->modifiers.contains(name)) {
                QStringList owners;
                for (const CommandRow& row : kCommands) {
                    if (row.modifiers.contains(name)) {
                        owners << QStringLiteral("--") + row.names.first();
                    }
                }
                return QStringLiteral("--%1 goes only with %2")
                    .arg(name, owners.join(QStringLiteral(" or ")));
            }
            // values() holds the values of all occurrences, so "--from A --from B" has two and is
            // refused.
            if (!modifier.repeated && parser.values(name).size() > 1) {
                return QStringLiteral("--%1 given more than once").arg(name);
            }
            // A repeated modifier is met here once for each occurrence, but each time the full
            // list is stored under the same key: "--channel 3 --channel 5" ends as one entry with
            // 3 and 5.
            line.modifiers.insert(name, parser.values(name));
        }
    }
    if (!chosen->valueName.isEmpty()) {
        line.value = parser.value(chosen->names.first());
        // The parser takes the next word as the value whatever it looks like. In "--cells --json
        // book.xls" that is "--json", and the message becomes: --cells needs PATH before "--json".
        // A file whose name begins with a dash can be given as "./-name".
        if (line.value.startsWith(QLatin1Char('-'))) {
            return QStringLiteral("--%1 needs %2 before \"%3\"")
                .arg(chosen->names.first(), chosen->valueName, line.value);
        }
    }
    line.arguments = parser.positionalArguments();
    // The index maxArguments is that of the first word too many: "--start a.xls b.xls" has two
    // words where one is allowed, and names "b.xls". The bare station allows none, so "quorvanta
    // a.xls" is an error as well.
    if (line.arguments.size() > chosen->maxArguments) {
        return QStringLiteral("unexpected argument \"%1\"")
            .arg(line.arguments[chosen->maxArguments]);
    }
    return line;
}

// One line of what is wrong, one of where to read more: the whole usage would bury the first.
int printUsageError(const QString& problem) {
    // The text may quote what the user typed, so it is passed as an argument and not as the
    // format, where a percent sign would be interpreted.
    std::fprintf(stderr, "quorvanta: %s\nTry 'quorvanta --help'.\n", qPrintable(problem));
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    installQtMessageFilter();
    // Decoded by hand, because QCoreApplication::arguments() needs an application object, and
    // which kind to create is known only after parsing.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const std::variant<CommandLine, QString> parsed = parseCommandLine(arguments);
    if (const QString* problem = std::get_if<QString>(&parsed)) {
        return printUsageError(*problem);
    }
    // A reference into `parsed`, which lives until main ends.
    const CommandLine& line = std::get<CommandLine>(parsed);
    const StationSettings settings = readStationSettings(QProcessEnvironment::systemEnvironment());

    switch (line.command) {
        case Command::Help:
            // Each part ends in its own newline, so the newlines in the format become the blank
            // lines between them. No application object is created, so this works without a
            // display.
            std::printf(
                "%s\n%s\n%s\n%s\n%s\n%s", qPrintable(usage()),
                qPrintable(paragraph(QStringLiteral("Quorvanta, a supervisory station for sixteen "
                                                    "two-state plant signals. ") +
                                     rowOf(Command::Station).help)),
                qPrintable(options()), kEnvironment,
                qPrintable(helpSection(QStringLiteral("Files"), kFiles)),
                qPrintable(helpSection(QStringLiteral("Exit status"), kExitStatus)));
            return 0;
        case Command::Version:
            std::printf("quorvanta %s\n", QUORVANTA_VERSION);
            return 0;
        case Command::Check: {
            // The table only limits the number of arguments, so a missing PATH is caught here,
            // with the same status 2 as the parser's errors.
            if (line.arguments.isEmpty()) {
                return printUsageError(QStringLiteral("--check needs PATH"));
            }
            QCoreApplication application(argc, argv);
            // Set before the run function in each console command that gets no settings object.
            // The headless station and the commands with a window are given `settings` whole
            // instead.
            paths::setDriveRoots(settings.driveRoots);
            return runCheck(line.arguments.first(), line.modifiers.contains(QStringLiteral("json")),
                            settings.lines);
        }
        case Command::CheckWorkbook: {
            QCoreApplication application(argc, argv);
            paths::setDriveRoots(settings.driveRoots);
            // No test for a missing PATH is needed: it is the option's own value, and the parser
            // already fails when no word follows the option.
            return runCheckWorkbook(line.value, line.modifiers.contains(QStringLiteral("json")));
        }
        case Command::Cells: {
            QCoreApplication application(argc, argv);
            paths::setDriveRoots(settings.driveRoots);
            const auto sheet = line.modifiers.constFind(QStringLiteral("sheet"));
            // Nullopt says that --sheet was not given, which differs from a sheet named by an
            // empty string.
            return runCellListing(
                line.value,
                sheet == line.modifiers.cend() ? std::nullopt : std::optional(sheet->value(0)),
                line.modifiers.contains(QStringLiteral("json")));
        }
        case Command::History:
        case Command::VerifyHistory: {
            if (line.arguments.isEmpty()) {
                // Two commands share this case, so the name in the message is taken from the row.
                return printUsageError(
                    QStringLiteral("--%1 needs PATH").arg(rowOf(line.command).names.first()));
            }
            QCoreApplication application(argc, argv);
            paths::setDriveRoots(settings.driveRoots);
            // For modifiers that occur at most once: nullopt when absent, else the single value.
            // --channel may have several and is read as a list below.
            const auto value = [&](const QString& name) {
                const auto found = line.modifiers.constFind(name);
                return found == line.modifiers.cend() ? std::nullopt
                                                      : std::optional(found->value(0));
            };
            if (line.command == Command::VerifyHistory) {
                return runVerifyHistory(line.arguments.first(), value(QStringLiteral("head")));
            }
            history_commands::Query query;
            query.from = value(QStringLiteral("from"));
            query.to = value(QStringLiteral("to"));
            // One string for each --channel, as typed and not yet checked as a number; an empty
            // list when none was given.
            query.channels = line.modifiers.value(QStringLiteral("channel"));
            query.csv = line.modifiers.contains(QStringLiteral("csv"));
            query.json = line.modifiers.contains(QStringLiteral("json"));
            query.summary = line.modifiers.contains(QStringLiteral("summary"));
            return runHistoryQuery(
                line.arguments.first(), query,
                {QTimeZone::systemTimeZone(), QString::fromLatin1(QTimeZone::systemTimeZoneId())});
        }
        case Command::Headless: {
            QCoreApplication application(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("Quorvanta"));
            // value(0, ...) falls back to the default path when the list is empty, where indexing
            // would be out of range.
            return runHeadless(application, settings,
                               line.arguments.value(0, kDefaultWorkbookPath));
        }
        // These leave the switch because they need a QApplication. The switch has no default
        // label, which lets a compiler warn about a command without a case.
        case Command::Station:
        case Command::Start:
        case Command::Demo:
            break;
    }

    // The commands that open a window. Without a display Qt would abort with a core dump.
    if (!line.displayChosen && !settings.displayNamed) {
        // Reached when neither an option nor the environment names a display; "-platform
        // offscreen" therefore gets past the test on a machine without one.
        std::fprintf(stderr, "quorvanta: no display: set DISPLAY or WAYLAND_DISPLAY\n");
        return 1;
    }
    // QApplication takes Qt's own options from argv.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvanta"));
    if (line.command == Command::Demo) {
        // Without DIR an empty string is passed; the default folder is not filled in here.
        return runDemo(application, settings, line.arguments.value(0));
    }
    // The two ways to run the station differ here only in the path: --start passes one, the
    // default if need be, and the plain station passes none.
    if (line.command == Command::Start) {
        return runStation(application, settings, line.arguments.value(0, kDefaultWorkbookPath));
    }
    return runStation(application, settings);
}
