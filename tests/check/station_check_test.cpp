// `quorvanta --check` over copies of the demo station folder with one defect each.

#include "child_process.h"
#include "demo_station.h"
#include "ods_workbook.h"

#include "plantlink/numbering.h"
#include "plantlink/plant_link.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <string>

namespace {

// Holds what one run leaves behind: the exit code, and standard output alone, because `check`
// forwards standard error to the test's own.
struct CheckRun {
    int exitCode = -1;
    QByteArray output;
};

// Creates the file or replaces its whole content; closing and flushing are left to the QFile
// destructor. A failed ASSERT_TRUE returns from this helper only, so the calling test is marked
// failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Lets the unprivileged user read the whole tree (the temporary folder is the test user's own).
void openToOthers(const QString& root) {
    // QFile::Permissions uses one hex digit each for owner, user, group and others, so 0x7755 is
    // rwxr-xr-x and not an octal mode. QTemporaryDir makes its folder for the owner alone, so the
    // root itself has to be opened, not just the entries below it.
    QFile::setPermissions(root, QFile::Permissions(0x7755));
    // NoDotAndDotDot keeps the walk from changing the modes of the folder above the root.
    QDirIterator entries(root, QDir::AllEntries | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // Folders get the execute bit, without which others could not enter them. Files get
        // 0x6644, which is rw-r--r--.
        QFile::setPermissions(path, QFileInfo(path).isDir() ? QFile::Permissions(0x7755)
                                                            : QFile::Permissions(0x6644));
    }
}

// Runs the program with `--check` in front of the given arguments and waits for it, for at most 60
// s. `drive` is the local folder that stands for drive C, and `inputLine` is what COM1 is mapped
// to; by default both lines are /dev/null. With `unprivileged` set the caller must be root, since
// only root may switch to another user id.
CheckRun check(const QString& drive, const QStringList& arguments, bool unprivileged,
               const QString& inputLine = QStringLiteral("/dev/null")) {
    ChildProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANTA_DRIVE_C"), drive);
    environment.insert(QStringLiteral("QUORVANTA_COM1"), inputLine);
    environment.insert(QStringLiteral("QUORVANTA_COM2"), QStringLiteral("/dev/null"));
    program.setProcessEnvironment(environment);
    // Standard error goes straight to the test's log, so the captured output can be parsed as JSON
    // without foreign lines in it.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList command = QStringList{QStringLiteral("--check")} + arguments;
    if (unprivileged) {
        // setpriv replaces itself with the program, so the exit code read below is the program's
        // own. Clearing the supplementary groups matters: groups inherited from root's session
        // could otherwise grant the very access a case expects to be denied.
        program.start(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral(QUORVANTA_PROGRAM)} +
                command);
    } else {
        program.start(QStringLiteral(QUORVANTA_PROGRAM), command);
    }
    program.waitForFinished(60000);
    return {program.exitCode(), program.readAllStandardOutput()};
}

// The schema of docs/ checks the output, through Python's jsonschema.
QString schemaProblems(const QByteArray& json) {
    // Returns an empty string when the JSON fits the schema. Otherwise Python ends with a
    // traceback and a nonzero exit code, and the last 600 characters are returned, because a
    // traceback puts the error itself at its end.
    ChildProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, jsonschema\n"
                                 "schema = json.load(open(sys.argv[1]))\n"
                                 "jsonschema.validate(json.load(sys.stdin), schema)\n"),
                  QStringLiteral(QUORVANTA_SOURCE_DIR "/docs/check.schema.json")});
    python.write(json);
    // json.load reads standard input to its end, so without closing the channel Python would wait
    // until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(60000);
    return python.exitCode() == 0 ? QString()
                                  : QString::fromUtf8(python.readAllStandardError()).right(600);
}

// The demo's workbook with its MQTT sheet's Broker set, and every I-O cell under `column` set to
// `text`.
void withPlantLink(const QString& station, const QString& column = {}, const QString& text = {}) {
    // The workbook is read whole, changed in memory and written back under the same name, so the
    // station's paths stay valid.
    const QString workbook = station + QStringLiteral("/I-O.xls");
    std::vector<NamedSheet> sheets = workbookSheets(workbook);
    for (auto& [name, rows] : sheets) {
        // Picks the column to look for: the caller's in the I-O sheet, "Value" in the others.
        // Without a `column` the I-O sheet gets an empty header, `at` becomes -1 and the loop
        // below leaves the sheet alone. A sheet that is searched needs at least its header row, as
        // `rows.front()` is read.
        const QString header = name == QLatin1String("I-O") ? column : QStringLiteral("Value");
        const qsizetype at = header.isEmpty() ? -1 : rows.front().indexOf(header);
        // Row 0 holds the headers, so the data starts at row 1. A header that is not found gives
        // -1 and ends the loop before it starts.
        for (std::size_t row = 1; at >= 0 && row < rows.size(); ++row) {
            if (name == QLatin1String("I-O")) {
                rows[row][at] = text;
            } else if (name == QLatin1String("MQTT") && rows[row][0] == QLatin1String("Broker")) {
                // Only the MQTT row whose first cell is "Broker" is changed. The table below
                // expects no finding from this address alone, so the other cases that use it can
                // look for their own defect.
                rows[row][at] = QStringLiteral("mqtt://127.0.0.1:1");
            }
        }
    }
    ASSERT_TRUE(writeOdsWorkbook(workbook, sheets));
}

// 800 x 400 pixels of noise: some 1.3 MB of PNG, more than the web page takes.
void writeNoisePicture(const QString& path) {
    QImage noise(800, 400, QImage::Format_RGB32);
    // The fixed seed gives the same picture in each run. Random pixels hardly compress, which is
    // what keeps the PNG large.
    QRandomGenerator random(5);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            // Format_RGB32 expects the top byte of a pixel to be 0xFF, so it is set over the
            // random bits.
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    ASSERT_TRUE(noise.save(path, "PNG"));
}

// One row of the table: how to spoil a fresh station copy, and what both output forms must then
// say. In these rows a warning leaves the exit code at 0 and an error makes it 1.
struct Defect {
    const char* name;
    // Called once per copy, after the modes have been opened for an unprivileged run, so modes set
    // here stay in force.
    std::function<void(const QString& station)> make;  // on <drive>/Quorvanta
    const char* what;                                  // the finding expected, empty for none
    const char* severity;
    // An empty path means that the finding's path is not compared, not that it must be empty.
    const char* path;
    int exitCode;
    bool workbookOutside = false;  // the workbook given by its local path, beside the drive
    bool unprivileged = false;     // run as a user to whom the folder's modes apply
    // With null here the finding must still carry a `cell` key whose value is JSON null: a key
    // that is absent reads as undefined, for which isNull() is false.
    const char* cell = nullptr;    // the finding's cell; null: none
};

// Each row gets its own copy of the demo station, is spoiled by `make`, and is then checked twice,
// once as JSON and once as text. The JSON is searched for the finding and, where Python allows it,
// held against the schema; the text is tested for line width and for naming the same finding.
TEST(StationCheckTest, EachDefectGivesItsFindingWithItsSeverity) {
    // Root passes over file modes, so as root the read-only folder case has to run as another
    // user. An ordinary user is already bound by the modes and runs the program directly.
    const bool root = ::geteuid() == 0;
    // The import is tried once beforehand. Where Python or the module is not installed, the schema
    // comparison is left out and the rest of the test still runs.
    const bool jsonschema =
        QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral("-c"), QStringLiteral("import jsonschema")}) == 0;
    const Defect defects[] = {
        {"none", [](const QString&) {}, "", "", "", 0},
        {"missing picture",
         [](const QString& s) { QFile::remove(s + QStringLiteral("/Pic/valve_open.png")); },
         "picture", "warning", "c:\\Quorvanta\\Pic\\valve_open.png", 0},
        {"missing sound",
         [](const QString& s) { QFile::remove(s + QStringLiteral("/Sounds/alarm.wav")); }, "sound",
         "warning", "c:\\Quorvanta\\Sounds\\alarm.wav", 0},
        {"missing icon frame",
         [](const QString& s) { QFile::remove(s + QStringLiteral("/Pic/QV3.ico")); }, "icon",
         "warning", "c:\\Quorvanta\\Pic\\QV3.ico", 0},
        {"icon frame that is no icon",
         [](const QString& s) { writeFile(s + QStringLiteral("/Pic/QV10.ico"), "not an icon"); },
         "icon", "warning", "c:\\Quorvanta\\Pic\\QV10.ico", 0},
        {"picture that is no picture",
         [](const QString& s) { writeFile(s + QStringLiteral("/Pic/tank_low.png"), "text"); },
         "picture", "error", "c:\\Quorvanta\\Pic\\tank_low.png", 1},
        {"missing report folder",
         [](const QString& s) {
             // The workbook has to move out before the folder is deleted, or it would go with it.
             // It lands directly in the drive's root, where `workbookOutside` makes the loop look
             // for it.
             QFile::rename(s + QStringLiteral("/I-O.xls"), s + QStringLiteral("/../I-O.xls"));
             QDir(s).removeRecursively();
         },
         "report folder", "warning", "c:\\Quorvanta\\", 0, true},
        {"read-only report folder",
         [](const QString& s) { QFile::setPermissions(s, QFile::Permissions(0x5555)); },
         "report folder", "warning", "c:\\Quorvanta\\", 0, false, root},
        {"process name that cannot name a file",
         [](const QString& s) {
             // QFile::copy does not overwrite an existing file, so the demo's workbook is removed
             // first; otherwise the fixture would not be put in place.
             QFile::remove(s + QStringLiteral("/I-O.xls"));
             QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/slash-process-xlwt.xls"),
                         s + QStringLiteral("/I-O.xls"));
         },
         "process name", "error", "c:\\Quorvanta\\I-O.xls", 1, false, false,
         "column \"Name of process\", data row 0"},
        {"empty number cell",
         [](const QString& s) {
             QFile::remove(s + QStringLiteral("/I-O.xls"));
             QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/empty-automatic-xlwt.xls"),
                         s + QStringLiteral("/I-O.xls"));
         },
         "workbook", "error", "c:\\Quorvanta\\I-O.xls", 1, false, false,
         "column \"Automatic control\", data row 3"},
        {"plant link password file missing",
         [](const QString& s) {
             QFile::remove(s + QStringLiteral("/I-O.xls"));
             QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/mqtts-libreoffice.xls"),
                         s + QStringLiteral("/I-O.xls"));
             // The CA file is supplied so that the password file is the one missing. A missing CA
             // file gives a warning of its own, as the next test shows.
             writeFile(s + QStringLiteral("/mqtt-ca.crt"), "a CA file");
         },
         "plant link", "warning", "c:\\Quorvanta\\mqtt-password", 0},
        {"plant link beside the demo's own pictures and texts",
         [](const QString& s) { withPlantLink(s); }, "", "", "", 0},
        {"texts too long for the web page",
         [](const QString& s) {
             // Fills the column in each data row with 20,000 characters. The row names no path, so
             // the finding is matched by its kind, its severity and its null cell.
             withPlantLink(s, QStringLiteral("Text win 0"), QString(20000, QLatin1Char('x')));
         },
         "web page", "warning", "", 0},
        {"picture too large for the web page",
         [](const QString& s) {
             withPlantLink(s);
             writeNoisePicture(s + QStringLiteral("/Pic/pump_running.png"));
         },
         "web page", "warning", "c:\\Quorvanta\\Pic\\pump_running.png", 0},
        {"workbook that does not read",
         [](const QString& s) { writeFile(s + QStringLiteral("/I-O.xls"), "no workbook"); },
         "workbook", "error", "c:\\Quorvanta\\I-O.xls", 1},
    };
    for (const Defect& defect : defects) {
        SCOPED_TRACE(defect.name);
        // Created anew for each row and deleted at the end of the pass, so no defect carries over
        // into the next one.
        QTemporaryDir drive;
        ASSERT_TRUE(copyDemoStation(drive.path()));
        // This must come before `make`: opening the tree afterwards would set the station folder
        // back to 0x7755 and undo the 0x5555 of the read-only case.
        if (defect.unprivileged) {
            openToOthers(drive.path());
        }
        defect.make(drive.path() + QStringLiteral("/Quorvanta"));
        const QString workbook = defect.workbookOutside ? drive.path() + QStringLiteral("/I-O.xls")
                                                        : QStringLiteral("c:\\Quorvanta\\I-O.xls");

        const CheckRun json =
            check(drive.path(), {QStringLiteral("--json"), workbook}, defect.unprivileged);
        EXPECT_EQ(json.exitCode, defect.exitCode);
        const QJsonObject result = QJsonDocument::fromJson(json.output).object();
        // Output that is not a JSON object parses to an empty one. The assertion then ends the
        // whole test, so the remaining rows are not run.
        ASSERT_FALSE(result.isEmpty()) << json.output.constData();
        const QJsonArray findings = result.value(QStringLiteral("findings")).toArray();
        // Compares the first character, since `what` is a string literal and an empty one is not a
        // null pointer.
        if (*defect.what == '\0') {
            EXPECT_TRUE(findings.isEmpty()) << json.output.constData();
        } else {
            bool found = false;
            for (const QJsonValue& finding : findings) {
                const QJsonObject object = finding.toObject();
                // One finding must match in all the fields at once. Further findings beside it are
                // accepted; only the rows with an empty `what` demand that there be none.
                found |=
                    object.value(QStringLiteral("what")).toString() == QLatin1String(defect.what) &&
                    object.value(QStringLiteral("severity")).toString() ==
                        QLatin1String(defect.severity) &&
                    (*defect.path == '\0' || object.value(QStringLiteral("path")).toString() ==
                                                 QLatin1String(defect.path)) &&
                    (defect.cell ? object.value(QStringLiteral("cell")).toString() ==
                                       QLatin1String(defect.cell)
                                 : object.value(QStringLiteral("cell")).isNull());
            }
            EXPECT_TRUE(found) << json.output.constData();
        }
        // The configuration is null in exactly the cases where the workbook could not be turned
        // into one. Missing pictures, sounds or folders leave it filled in.
        const bool readFailed = QLatin1String(defect.what) == QLatin1String("workbook") ||
                                QLatin1String(defect.what) == QLatin1String("process name");
        EXPECT_EQ(result.value(QStringLiteral("configuration")).isNull(), readFailed);
        if (jsonschema) {
            EXPECT_EQ(schemaProblems(json.output), QString());
        }

        const CheckRun text = check(drive.path(), {workbook}, defect.unprivileged);
        EXPECT_EQ(text.exitCode, defect.exitCode);
        for (const QByteArray& line : text.output.split('\n')) {
            // Decoded first so that the limit of 100 counts characters; in UTF-8 a character
            // outside ASCII takes several bytes.
            EXPECT_LE(QString::fromUtf8(line).size(), 100) << line.constData();
        }
        if (*defect.what != '\0') {
            bool listed = false;
            for (const QByteArray& line : text.output.split('\n')) {
                // Severity and kind must stand on the same line, the severity first after any
                // indentation and the kind followed by " (", as in a line that starts with
                // "warning" and contains "picture (".
                listed |= line.trimmed().startsWith(defect.severity) &&
                          line.contains(QByteArray(defect.what) + " (");
            }
            EXPECT_TRUE(listed) << text.output.constData();
        }
    }
}

// The plant link's settings are shown, the password never: the check does not read its file.
TEST(StationCheckTest, PlantLinkSettingsWithoutThePassword) {
    QTemporaryDir drive;
    ASSERT_TRUE(copyDemoStation(drive.path()));
    const QString station = drive.path() + QStringLiteral("/Quorvanta");
    QFile::remove(station + QStringLiteral("/I-O.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/mqtts-libreoffice.xls"),
                            station + QStringLiteral("/I-O.xls")));
    // Puts a recognisable password on disk, so that its absence from both output forms below means
    // something.
    writeFile(station + QStringLiteral("/mqtt-password"), "s3cret\n");
    const QString workbook = QStringLiteral("c:\\Quorvanta\\I-O.xls");

    const CheckRun json = check(drive.path(), {QStringLiteral("--json"), workbook}, false);
    EXPECT_FALSE(json.output.contains("s3cret"));
    // Each step of the chain yields an empty object when its key is absent, so a lost section
    // shows up as failed comparisons and not as a crash.
    const QJsonObject plantLink = QJsonDocument::fromJson(json.output)
                                      .object()
                                      .value(QStringLiteral("configuration"))
                                      .toObject()
                                      .value(QStringLiteral("PlantLink"))
                                      .toObject();
    EXPECT_EQ(plantLink.value(QStringLiteral("Broker")).toString(),
              QStringLiteral("mqtts://127.0.0.1:18830"));
    EXPECT_EQ(plantLink.value(QStringLiteral("Topic prefix")).toString(),
              QStringLiteral("plant/east/pumps"));
    EXPECT_EQ(plantLink.value(QStringLiteral("User")).toString(), QStringLiteral("station"));
    EXPECT_EQ(plantLink.value(QStringLiteral("CA file")).toString(),
              QStringLiteral("c:\\Quorvanta\\mqtt-ca.crt"));
    EXPECT_FALSE(plantLink.value(QStringLiteral("Commands")).toBool());
    EXPECT_EQ(plantLink.value(QStringLiteral("Client id")).toString(),
              QStringLiteral("east-pumps"));
    EXPECT_EQ(plantLink.value(QStringLiteral("Protocol")).toString(), kPlantLinkProtocol);
    // The CA file is missing: a warning naming it, as the station would tell it.
    EXPECT_TRUE(
        json.output.contains("Plant link mqtts://127.0.0.1:18830: CA file "
                             "c:\\\\Quorvanta\\\\mqtt-ca.crt cannot be read"))
        << json.output.constData();

    // simplified() turns line breaks and runs of spaces into single spaces, so the expected
    // sentence matches wherever the output was wrapped.
    const CheckRun text = check(drive.path(), {workbook}, false);
    // Wrapped as it is for a terminal.
    EXPECT_TRUE(text.output.simplified().contains(
        "plant link mqtts://127.0.0.1:18830 over MQTT 5 (3.1.1 with a broker that does not speak "
        "5), topics plant/east/pumps/..., client id east-pumps, user station"))
        << text.output.constData();
    EXPECT_FALSE(text.output.contains("s3cret"));

    // The default client id ends in the random part the station folder keeps, once it has one.
    QFile::remove(station + QStringLiteral("/I-O.xls"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANTA_FIXTURES_DIR "/mqtt-libreoffice.xls"),
                            station + QStringLiteral("/I-O.xls")));
    // Everything in the default id up to its random end: for a host named "pc1" it is "client id
    // quorvanta-pc1-Pump station-". The first check runs before any numbering file exists and so
    // expects the placeholder.
    const QString defaultId =
        QStringLiteral("client id quorvanta-%1-Pump station-").arg(QSysInfo::machineHostName());
    EXPECT_TRUE(
        check(drive.path(), {workbook}, false)
            .output.contains((defaultId + QStringLiteral("<made at the first start>")).toUtf8()));
    // Stores a numbering in the station folder, after which the same command must show its suffix.
    // The comma appended to the expected text makes sure that the id ends right there.
    Numbering numbering = freshNumbering();
    ASSERT_TRUE(
        writeNumbering(station + QStringLiteral("/Pump station.mqtt-numbering"), numbering));
    EXPECT_TRUE(
        check(drive.path(), {workbook}, false)
            .output.contains((defaultId + numbering.clientSuffix + QLatin1Char(',')).toUtf8()));

    // The demo workbook is given by its local path in the source tree and sets no broker, so the
    // plant link is null and not an object with empty fields.
    const CheckRun demo =
        check(drive.path(),
              {QStringLiteral("--json"),
               QStringLiteral(QUORVANTA_SOURCE_DIR "/assets/demo/Quorvanta/I-O.xls")},
              false);
    EXPECT_TRUE(demo.output.contains("\"PlantLink\": null")) << demo.output.constData();
}

// A listening socket whose accept queue is full: the kernel drops every further connection
// attempt unanswered, as a gateway behind a dead link does.
class SilentListener {
  public:
    SilentListener() {
        // The zeroed address leaves the port at 0, which lets the kernel choose a free one;
        // getsockname then reports which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // One connection fills a queue of length 0; a second makes sure.
        for (int& client : clients_) {
            // Non-blocking, because a connection attempt that gets no answer would otherwise hold
            // up the constructor until the kernel gives up.
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
        }
    }
    // The sockets stay open for the object's whole life. Closing them earlier would free the queue
    // or the port, and attempts would no longer go unanswered.
    ~SilentListener() {
        for (const int client : clients_) {
            ::close(client);
        }
        ::close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int clients_[2] = {-1, -1};
    int port_ = 0;
};

// Each way a line cannot be reached is told apart, so the commissioning engineer knows whether
// to look at the gateway, the name, the network or the device's group.
TEST(StationCheckTest, EachLineProblemIsToldApart) {
    // Listening briefly and closing again yields a port number that was free a moment ago, so a
    // connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const int refusingPort = closed.serverPort();
    closed.close();
    const SilentListener silent;
    QTemporaryDir devices;
    // Plain files stand in for the serial devices; what these cases need from them is only their
    // owner, group and mode.
    const QString device = devices.filePath(QStringLiteral("ttyUSB0"));
    const QString rootsDevice = devices.filePath(QStringLiteral("ttyUSB1"));
    const struct group* uucp = ::getgrnam("uucp");
    // The cases with another user need both root, to change groups and user, and a group uucp to
    // give the first file. getgrnam returns null where there is no such group.
    const bool root = ::geteuid() == 0 && uucp != nullptr;
    for (const auto& [path, group] :
         {std::pair{device, root ? uucp->gr_gid : 0u}, std::pair{rootsDevice, 0u}}) {
        writeFile(path, {});
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, group), 0);
            // Owner and group may read and write, others get nothing. User 65534 without
            // supplementary groups is therefore refused on both files.
            QFile::setPermissions(
                path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
        }
    }
    if (root) {
        // The folder itself must be open to others, or the refusal would come from the folder and
        // not from the device's own mode.
        QFile::setPermissions(devices.path(), QFile::Permissions(0x7755));
    }
    const struct {
        const char* name;
        QString line;
        QString message;  // of the input module's finding
        bool unprivileged = false;
    } cases[] = {
        {"nothing listens", QStringLiteral("tcp://127.0.0.1:%1").arg(refusingPort),
         QStringLiteral(
             "COM1 (tcp://127.0.0.1:%1): connection refused (nothing listens on port %1)")
             .arg(refusingPort)},
        {"no such host", QStringLiteral("tcp://no-such-gateway.invalid:4001"),
         QStringLiteral("COM1 (tcp://no-such-gateway.invalid:4001): host not found: "
                        "no-such-gateway.invalid")},
        {"no answer", QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port()),
         QStringLiteral("COM1 (tcp://127.0.0.1:%1): no answer within 1 s").arg(silent.port())},
        {"no device", devices.filePath(QStringLiteral("ttyUSB9")),
         QStringLiteral("COM1 (%1): no such device")
             .arg(devices.filePath(QStringLiteral("ttyUSB9")))},
        {"device of a group the user is not in", device,
         QStringLiteral("COM1 (%1): permission denied; add the user to the group uucp (the "
                        "device's group), then log in again")
             .arg(device),
         true},
        {"device of root's own group", rootsDevice,
         QStringLiteral("COM1 (%1): permission denied; the device is root's alone (group root): an "
                        "administrator gives a group such as dialout access to it, with a udev "
                        "rule (GROUP=\"dialout\", MODE=\"0660\") or, until it is plugged in "
                        "again, chgrp and chmod g+rw; then add the user to that group")
             .arg(rootsDevice),
         true},
    };
    // Collects the names of the cases left out, separated by commas, for the skip message at the
    // end.
    std::string notRun;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && !root) {
            notRun += notRun.empty() ? c.name : std::string(", ") + c.name;
            continue;
        }
        QTemporaryDir drive;
        ASSERT_TRUE(copyDemoStation(drive.path()));
        if (c.unprivileged) {
            openToOthers(drive.path());
        }
        const CheckRun run = check(
            drive.path(), {QStringLiteral("--json"), QStringLiteral("c:\\Quorvanta\\I-O.xls")},
            c.unprivileged, c.line);
        // Only findings about the input module count here. Comparing the whole list with a list of
        // one demands exactly one such finding, so a problem told twice fails too.
        QStringList messages;
        QJsonValue path;
        for (const QJsonValue& finding : QJsonDocument::fromJson(run.output)
                                             .object()
                                             .value(QStringLiteral("findings"))
                                             .toArray()) {
            const QJsonObject object = finding.toObject();
            if (object.value(QStringLiteral("where")).toString() == QLatin1String("input module")) {
                messages << object.value(QStringLiteral("message")).toString();
                path = object.value(QStringLiteral("path"));
            }
        }
        EXPECT_EQ(messages, QStringList{c.message}) << run.output.constData();
        // A device is a path; a gateway's address is not.
        EXPECT_EQ(path, c.line.startsWith(QLatin1String("tcp://")) ? QJsonValue(QJsonValue::Null)
                                                                   : QJsonValue(c.line));
    }
    if (!notRun.empty()) {
        // Skipping leaves the test function at once, so it waits until the loop is done and the
        // cases that need no root have been judged.
        GTEST_SKIP() << "the others passed; needs root (and a group uucp), to give a device "
                        "another group and check as another user: "
                     << notRun;
    }
}

// The options come in either order, and --check without a path is a usage error.
TEST(StationCheckTest, OptionsInAnyOrder) {
    QTemporaryDir drive;
    ASSERT_TRUE(copyDemoStation(drive.path()));
    const QString workbook = QStringLiteral("c:\\Quorvanta\\I-O.xls");
    const CheckRun before = check(drive.path(), {QStringLiteral("--json"), workbook}, false);
    const CheckRun after = check(drive.path(), {workbook, QStringLiteral("--json")}, false);
    EXPECT_EQ(before.exitCode, 0);
    // The outputs are compared byte for byte, so `--json` must have the same effect after the
    // workbook as before it.
    EXPECT_EQ(before.output, after.output);
    // Exit code 2 keeps wrong usage apart from 0 and 1, the results of a check that did run.
    EXPECT_EQ(check(drive.path(), {}, false).exitCode, 2);
}

}  // namespace
