// Every kind of file the station opens, put in the place of a FIFO, a device, a folder, a link to
// a FIFO or a huge sparse file: each gives its clear error at once, and memory stays bounded.
#include "station_fixture.h"
#include "temp_drive.h"

#include "config/workbook_file.h"
#include "platform/station_error.h"
#include "report/event_report_file.h"
#include "sound/qt_sound_player.h"
#include "ui/file_picture_loader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Ends the test program, naming the row, when the row has not finished within its time: a row
// that hangs must fail the run, not hold it.
class RowTimeout {
  public:
    // The row name is moved into the lambda, so the thread works on its own string and does not
    // depend on the caller's.
    RowTimeout(std::string row, std::chrono::seconds limit)
        : thread_([this, row = std::move(row), limit] {
              std::unique_lock lock(mutex_);
              // The predicate is tested before the first wait, so a row that ends before this
              // thread gets here is seen at once. The call gives false only when the limit has
              // passed with done_ still unset.
              if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "row \"%s\" still runs after %llds\n", row.c_str(),
                               static_cast<long long>(limit.count()));
                  // Ends the process without running destructors or exit handlers, which could
                  // block behind the hanging row. The message is out by then, because stderr is
                  // not buffered.
                  std::_Exit(1);
              }
          }) {}
    ~RowTimeout() {
        {
            // Setting the flag under the mutex keeps it from changing between the thread's test of
            // the predicate and its sleep, where the wake-up would be lost. The inner block frees
            // the mutex before the notification.
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        // Destroying a thread that is still joinable would call std::terminate. The join also
        // keeps the mutex and the condition alive until the thread has stopped using them.
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    // Declared last, since members are built in this order and the thread uses the three above as
    // soon as it starts.
    std::thread thread_;
};

// Linux gives ru_maxrss in kilobytes, so 307200 becomes 300. It is the peak of the whole process
// and never falls: a row that takes too much memory makes the rows after it fail as well.
long peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// What one use of the file at a local path gave: "ok", "beep" or the error's message.
using FileUse = std::function<QString(const QString& localPath)>;

// Only a StationError becomes text; another exception passes through and fails the test.
QString outcomeOf(const std::function<void()>& use) {
    try {
        use();
        return QStringLiteral("ok");
    } catch (const StationError& error) {
        return error.message();
    }
}

// Crosses the five uses with the six special files, thirty rows in all, each on its own temporary
// drive. The clock, the player and the beep counter are shared by all rows.
TEST(SpecialFilesTest, EachKindOfFileRefusesWhatIsNoRegularFile) {
    FixedClock clock;
    int beeps = 0;
    QtSoundPlayer player([&beeps] { ++beeps; }, true);
    const struct {
        const char* kind;
        const char* name;
        FileUse use;
    } kinds[] = {
        {"workbook", "I-O.xls",
         [](const QString& path) { return outcomeOf([&] { readWorkbookFile(path); }); }},
        {"report", "Plant.txt",
         [&clock](const QString& path) {
             return outcomeOf([&] { event_report::append(path, QStringLiteral("x"), clock); });
         }},
        {"picture", "lamp.bmp",
         [](const QString& path) {
             return outcomeOf([&] { FilePictureLoader().LoadPicture(path); });
         }},
        {"icon", "QV3.ico",
         [](const QString& path) {
             return outcomeOf([&] { FilePictureLoader().LoadPicture(path); });
         }},
        {"sound", "on.wav",
         [&player, &beeps](const QString& path) {
             // The counter runs on from row to row, so only its growth counts. No event loop runs
             // before the comparison, so the beep has to come from within these two calls.
             const int before = beeps;
             player.FileName(path);
             player.Command(QStringLiteral("sound"));
             return beeps > before ? QStringLiteral("beep") : QStringLiteral("played");
         }},
    };
    const auto fifo = [](const QString& path) { ::mkfifo(QFile::encodeName(path), 0600); };
    const struct {
        const char* what;
        std::function<void(const QString& path)> make;
        // The outcome per kind in the order above; %1 is the path.
        std::array<const char*, 5> outcomes;
    } specials[] = {
        {"FIFO",
         fifo,
         {"Not a regular file: %1 (a FIFO)", "Not a regular file: %1 (a FIFO)",
          "Not a regular file: %1 (a FIFO)", "Not a regular file: %1 (a FIFO)", "beep"}},
        {"/dev/zero",
         [](const QString& path) { QFile::link(QStringLiteral("/dev/zero"), path); },
         {"Not a regular file: %1 (a device)", "Not a regular file: %1 (a device)",
          "Not a regular file: %1 (a device)", "Not a regular file: %1 (a device)", "beep"}},
        {"folder",
         [](const QString& path) { QDir().mkdir(path); },
         {"Not a regular file: %1 (a folder)", "Not a regular file: %1 (a folder)",
          "Not a regular file: %1 (a folder)", "Not a regular file: %1 (a folder)", "beep"}},
        {"link to a FIFO",
         [&fifo](const QString& path) {
             // The FIFO gets a name of its own and the link takes the path under test. The
             // expected message therefore names the link but tells the kind of its target.
             fifo(path + QStringLiteral(".fifo"));
             QFile::link(path + QStringLiteral(".fifo"), path);
         },
         {"Not a regular file: %1 (a FIFO)", "Not a regular file: %1 (a FIFO)",
          "Not a regular file: %1 (a FIFO)", "Not a regular file: %1 (a FIFO)", "beep"}},
        {"symbolic link loop",
         [](const QString& path) { QFile::link(path, path); },
         {"Too many levels of symbolic links: %1", "Too many levels of symbolic links: %1",
          "Too many levels of symbolic links: %1", "Too many levels of symbolic links: %1",
          "beep"}},
        {"huge sparse file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The 64-bit operand matters: 4 << 30 is 4294967296, too large for a 32-bit int.
             // Resizing sets the length without writing data. Appending to such a file is expected
             // to work, reading it is not.
             ASSERT_TRUE(file.resize(std::int64_t{4} << 30));
         },
         {"Not a workbook: %1: too large: the file (more than 4194304 bytes)", "ok",
          "Invalid picture: %1", "Invalid picture: %1", "beep"}},
    };
    for (const auto& special : specials) {
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            const std::string row = std::string(kinds[k].kind) + " as " + special.what;
            SCOPED_TRACE(row);
            // Built before the drive and so destroyed after it, which puts the drive's clean-up
            // under the time limit too.
            const RowTimeout timeout(row, std::chrono::seconds(20));
            TempDrive drive;
            const QString path = drive.local(QString::fromLatin1(kinds[k].name));
            special.make(path);

            // Outcomes are matched to kinds by index, so both tables must keep the same order.
            // Unlike arg, replace accepts texts without a %1, such as "ok" and "beep", without a
            // warning.
            EXPECT_EQ(kinds[k].use(path),
                      QString::fromLatin1(special.outcomes[k]).replace(QStringLiteral("%1"), path));
            EXPECT_LT(peakResidentMegabytes(), 300);
        }
    }
}

// A FIFO that somebody reads opens for writing; refusing it must not leave its descriptor open,
// or every entry meant for the report would cost one until the station runs out.
TEST(SpecialFilesTest, AFifoWithAReaderIsRefusedAndClosedAgain) {
    TempDrive drive;
    const QString path = drive.local(QStringLiteral("Plant.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer that never comes.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    FixedClock clock;
    // QDir::System is needed to list descriptors whose link names no real file, such as pipes and
    // sockets. The descriptor opened for the listing itself is in both counts and cancels out.
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System)
            .size();
    };
    const qsizetype before = openDescriptors();

    // One descriptor left open per refusal would show as a difference of ten.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(outcomeOf([&] { event_report::append(path, QStringLiteral("x"), clock); }),
                  QStringLiteral("Not a regular file: %1 (a FIFO)").arg(path));
    }
    EXPECT_EQ(openDescriptors(), before);
    ::close(reader);
}

}  // namespace
