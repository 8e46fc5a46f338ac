/*
 * Passes a table of messages in order through one RepeatedQtWarnings and checks which of them it
 * would write. The filter remembers what it has been shown, so the order of the rows counts: the
 * second of two equal rows shows whether a repeat is dropped.
 */
#include "platform/qt_message_filter.h"

#include <gtest/gtest.h>

namespace {

// Qt's own repeating warnings are said once, the missing runtime folder's never; the station's own
// lines, even identical ones, every time.
TEST(QtMessageFilterTest, QtsOwnRepeatsAreSaidOnceAndOursAlways) {
    RepeatedQtWarnings filter;
    // The category alone does not decide: "default" holds lines dropped on repeat and lines
    // written again. A null category must be accepted too, and its repeats are written.
    const struct {
        const char* category;
        const char* message;
        bool written;
    } messages[] = {
        {"default", "No audio device detected", true},
        {"default", "No audio device detected", false},
        {"default", "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'",
         false},
        {"default", "QStandardPaths: wrong permissions on runtime directory /run/user/0", true},
        {"qt.multimedia.ffmpeg", "Could not open media", true},
        {"qt.multimedia.ffmpeg", "Could not open media", false},
        {"qt.multimedia.ffmpeg", "Could not open other media", true},
        {"default", "COM1 module 01: no reply within 200 ms", true},
        {"default", "COM1 module 01: no reply within 200 ms", true},
        {"default", "COM1 module 01: answers again", true},
        {nullptr, "Report c:\\Quorvanta\\Plant.txt cannot be written", true},
        {nullptr, "Report c:\\Quorvanta\\Plant.txt cannot be written", true},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m.message);
        EXPECT_EQ(filter.shouldWrite(m.category, QString::fromUtf8(m.message)), m.written);
    }
}

}  // namespace
