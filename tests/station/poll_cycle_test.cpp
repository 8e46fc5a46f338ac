/*
 * Checks how a poll turns the input word into reactions, where bit n of the word belongs to
 * channel n. The tests queue words in the link's inputWords, run a poll through Timer2_Timer,
 * Opros or NahOpros, and compare the recorded trace. A changed bit leads to text with a report
 * entry, then picture, sound and output, and PrevInputWord is updated after the last channel.
 * Text, picture and output each depend on a channel switch, while sound has none. Opros reacts to
 * changed bits only, whereas NahOpros goes through every channel.
 */
#include "poll_fixture.h"

#include "platform/paths.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using ::PrintTo;

using PollCycleTest = PollFixture;

// The word 32 has only bit 5 set, so channel 5 goes from off to on. This is the full path of one
// event, entered through the timer handler, with all three switches on.
TEST_F(PollCycleTest, RoadOfOneEventOnChannelFive) {
    configure(5, 1, 1, 1);
    form().station.Timer2->start();
    watched.link.inputWords = {32};
    watched.watcher->reset();

    form().station.Timer2_Timer();

    QStringList expected{QStringLiteral("ReadInputWord -> 32"),
                         QStringLiteral("StatusCode -> 0"),
                         QStringLiteral("Label2(5): Channel 5 on"),
                         entry("Channel 5 on"),
                         QStringLiteral("LoadPicture ") + picturePath(5, 1),
                         QStringLiteral("Image1(5): new picture")};
    // PrevInputWord comes last: it takes the new word only after the channel's whole reaction is
    // done.
    expected << sound(soundPath(5, 1)) << fire(5, true) << QStringLiteral("PrevInputWord: 32");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(state().BitState[5], 1);
    EXPECT_EQ(state().PrevBitState[5], 1);
    EXPECT_EQ(state().InputWord, 32);
}

// One poll that must cause no channel reaction: the word from the previous poll, the word now
// read, and the complete trace expected.
struct QuietWord {
    const char* name;
    Long previousWord;
    Long word;
    bool checksumIn;
    QStringList trace;
};

class PollQuietWordTest : public PollFixture, public ::testing::WithParamInterface<QuietWord> {};

// Every channel is fully configured, so any reaction would show in the trace.
TEST_P(PollQuietWordTest, NoChannelReacts) {
    const QuietWord& row = GetParam();
    for (int i = 0; i < kChannelCount; ++i) {
        configure(i, 1, 1, 1);
    }
    // The flag differs between two otherwise equal rows that expect the same trace, so it must not
    // alter what a quiet poll does.
    state().ChecksumIn = row.checksumIn;
    state().PrevInputWord = row.previousWord;
    watched.link.inputWords = {row.word};
    watched.watcher->reset();

    form().station.Opros();

    EXPECT_EQ(watched.takeTrace(), row.trace);
    EXPECT_EQ(state().InputWord, row.word);
    // A value-initialised array is all zeros, so this shows that no channel was recorded as on.
    EXPECT_EQ(state().PrevBitState, PerChannel<Integer>{});
}

// An unchanged word leaves no PrevInputWord line. A word that differs only above bit 15 does,
// although no channel reacts: 0x30000 is bits 16 and 17, or 196608. 0xFFFF0000 read as a signed
// 32-bit number is -65536, and its low sixteen bits are still zero.
INSTANTIATE_TEST_SUITE_P(
    Words, PollQuietWordTest,
    ::testing::Values(
        QuietWord{"Unchanged",
                  0,
                  0,
                  false,
                  {QStringLiteral("ReadInputWord -> 0"), QStringLiteral("StatusCode -> 0")}},
        QuietWord{"UnchangedWithStatusRead",
                  0,
                  0,
                  true,
                  {QStringLiteral("ReadInputWord -> 0"), QStringLiteral("StatusCode -> 0")}},
        QuietWord{"OnlyBitsAboveFifteen",
                  0,
                  0x30000,
                  false,
                  {QStringLiteral("ReadInputWord -> 196608"), QStringLiteral("StatusCode -> 0"),
                   QStringLiteral("PrevInputWord: 196608")}},
        QuietWord{"NegativeWordWithLowBitsUnchanged",
                  0,
                  static_cast<Long>(0xFFFF0000u),
                  false,
                  {QStringLiteral("ReadInputWord -> -65536"), QStringLiteral("StatusCode -> 0"),
                   QStringLiteral("PrevInputWord: -65536")}}),
    RowName());

TEST_F(PollCycleTest, LowerChannelFinishesAllFourStepsFirst) {
    configure(3, 1, 1, 1);
    configure(5, 1, 1, 1);
    form().station.Timer2->start();
    // 8 is bit 3 and 32 is bit 5, so both channels change in one poll and the word reads as 40.
    watched.link.inputWords = {8 + 32};
    watched.watcher->reset();

    form().station.Opros();

    QStringList expected{QStringLiteral("ReadInputWord -> 40"),
                         QStringLiteral("StatusCode -> 0"),
                         QStringLiteral("Label2(3): Channel 3 on"),
                         entry("Channel 3 on"),
                         QStringLiteral("LoadPicture ") + picturePath(3, 1),
                         QStringLiteral("Image1(3): new picture")};
    expected << sound(soundPath(3, 1)) << fire(3, true) << QStringLiteral("Label2(5): Channel 5 on")
             << entry("Channel 5 on") << QStringLiteral("LoadPicture ") + picturePath(5, 1)
             << QStringLiteral("Image1(5): new picture") << sound(soundPath(5, 1)) << fire(5, true)
             << QStringLiteral("PrevInputWord: 40");
    EXPECT_EQ(watched.takeTrace(), expected);
}

// With the text switch at 0, neither the label nor the report gets a line, in either direction of
// the change. The queued words 16 and 0 serve one poll each, switching channel 4 on and then off.
TEST_F(PollCycleTest, ChannelWithoutTextDisplayStillShowsPlaysAndSwitches) {
    configure(4, 0, 1, 1);
    form().Label2[4]->setText(QStringLiteral("as launched"));
    watched.watcher->reset();
    watched.link.inputWords = {16, 0};

    form().station.Opros();
    form().station.Opros();

    QStringList expected{QStringLiteral("ReadInputWord -> 16"), QStringLiteral("StatusCode -> 0"),
                         QStringLiteral("LoadPicture ") + picturePath(4, 1),
                         QStringLiteral("Image1(4): new picture")};
    expected << sound(soundPath(4, 1)) << fire(4, true) << QStringLiteral("PrevInputWord: 16")
             << QStringLiteral("ReadInputWord -> 0") << QStringLiteral("StatusCode -> 0")
             << QStringLiteral("LoadPicture ") + picturePath(4, 0)
             << QStringLiteral("Image1(4): new picture") << sound(soundPath(4, 0)) << fire(4, false)
             << QStringLiteral("PrevInputWord: 0");
    EXPECT_EQ(watched.takeTrace(), expected);
    EXPECT_EQ(form().Label2[4]->text(), QStringLiteral("as launched"));
    // The fixture has already set the report path, so this also shows that choosing a report does
    // not create its file before there is an entry.
    EXPECT_FALSE(QFile::exists(drive.local(QStringLiteral("Quorvanta/Poll.txt"))));
}

enum class Switch { WinText, WinPic, AutomaticControl };

// Names the one switch that gets an unusual value; the other two stay at 1.
struct SwitchValue {
    const char* name;
    Switch which;
    Integer value;
};

class PollSwitchTest : public PollFixture, public ::testing::WithParamInterface<SwitchValue> {};

// Only exactly 1 turns a step on; the other steps of the reaction go on regardless.
TEST_P(PollSwitchTest, OnlyOneTurnsTheStepOn) {
    const SwitchValue& row = GetParam();
    // For WinPicTwo, for example, this becomes configure(6, 1, 2, 1).
    configure(6, row.which == Switch::WinText ? row.value : Integer{1},
              row.which == Switch::WinPic ? row.value : Integer{1},
              row.which == Switch::AutomaticControl ? row.value : Integer{1});
    watched.link.inputWords = {64};

    form().station.Opros();

    const QStringList trace = watched.takeTrace();
    const bool on = row.value == 1;
    // A step is expected unless its own switch is the one under test and the value is not 1. For
    // WinPicTwo, `on` is false, so the picture must be absent while text and output must still
    // appear.
    EXPECT_EQ(trace.contains(entry(channelText(6, 1))), on || row.which != Switch::WinText);
    EXPECT_EQ(trace.contains(QStringLiteral("Label2(6): Channel 6 on")),
              on || row.which != Switch::WinText);
    EXPECT_EQ(trace.contains(QStringLiteral("LoadPicture ") + picturePath(6, 1)),
              on || row.which != Switch::WinPic);
    EXPECT_EQ(trace.contains(QStringLiteral("OutputChannel 6")),
              on || row.which != Switch::AutomaticControl);
    // Sound has no switch, so it is expected in every row.
    EXPECT_TRUE(trace.contains(QStringLiteral("FileName ") + soundPath(6, 1)));
}

// 2 and -1 would pass a plain nonzero test, so they pin down the comparison with 1. AutomaticOne
// is the counterpart in which all steps must happen.
INSTANTIATE_TEST_SUITE_P(
    Values, PollSwitchTest,
    ::testing::Values(SwitchValue{"WinTextTwo", Switch::WinText, 2},
                      SwitchValue{"WinTextMinusOne", Switch::WinText, -1},
                      SwitchValue{"WinPicTwo", Switch::WinPic, 2},
                      SwitchValue{"WinPicMinusOne", Switch::WinPic, -1},
                      SwitchValue{"AutomaticTwo", Switch::AutomaticControl, 2},
                      SwitchValue{"AutomaticMinusOne", Switch::AutomaticControl, -1},
                      SwitchValue{"AutomaticOne", Switch::AutomaticControl, 1}),
    RowName());

struct MissingFiles {
    const char* name;
    bool pictureMissing;
    bool soundMissing;
    QStringList reaction;  // the trace after the word is read
};

class PollMissingFileTest : public PollFixture,
                            public ::testing::WithParamInterface<MissingFiles> {};

TEST_P(PollMissingFileTest, StatusLineNamesTheLastMissingFile) {
    const MissingFiles& row = GetParam();
    // Text and output are switched off, which leaves only the picture and sound steps in the
    // trace. The files are removed after this call because configure() creates the pictures.
    configure(2, 0, 1, 0);
    if (row.pictureMissing) {
        remove(picturePath(2, 1));
    }
    if (row.soundMissing) {
        remove(soundPath(2, 1));
    }
    watched.link.inputWords = {4};

    form().station.Opros();

    QStringList expected{QStringLiteral("ReadInputWord -> 4"), QStringLiteral("StatusCode -> 0")};
    // The status line names the local file beside the station path.
    const QString missing = QStringLiteral("  The file is not found!");
    // The rows hold station paths, since the local path depends on the temporary drive of the
    // running test. Each line is copied so that it can be rewritten without touching the shared
    // parameter.
    for (QString line : row.reaction) {
        if (line.startsWith(QLatin1String("Label3: ")) && line.endsWith(missing)) {
            // 8 is the length of "Label3: ". Cutting that prefix and the message from the ends
            // leaves the station path alone.
            const QString path = line.mid(8, line.size() - 8 - missing.size());
            line = QStringLiteral("Label3: ") + paths::withLocalPath(path) + missing;
        }
        expected << line;
    }
    expected << QStringLiteral("PrevInputWord: 4");
    EXPECT_EQ(watched.takeTrace(), expected);
}

const QString kNotFound = QStringLiteral("  The file is not found!");

// A missing picture replaces the load and display with a status line, and the sound still plays. A
// missing sound gives a beep and then the status line. When both are missing, the second status
// line overwrites the first, so the sound's path is the one that stays visible.
INSTANTIATE_TEST_SUITE_P(
    Files, PollMissingFileTest,
    ::testing::Values(
        MissingFiles{"Picture", true, false,
                     QStringList{QStringLiteral("Label3: c:\\Quorvanta\\Pic\\2-1.png") + kNotFound,
                                 QStringLiteral("FileName c:\\Quorvanta\\Snd\\2-1.wav"),
                                 QStringLiteral("Wait false"), QStringLiteral("Command sound")}},
        MissingFiles{
            "Sound", false, true,
            QStringList{QStringLiteral("LoadPicture c:\\Quorvanta\\Pic\\2-1.png"),
                        QStringLiteral("Image1(2): new picture"), QStringLiteral("Beep"),
                        QStringLiteral("Label3: c:\\Quorvanta\\Snd\\2-1.wav") + kNotFound}},
        MissingFiles{
            "Both", true, true,
            QStringList{QStringLiteral("Label3: c:\\Quorvanta\\Pic\\2-1.png") + kNotFound,
                        QStringLiteral("Beep"),
                        QStringLiteral("Label3: c:\\Quorvanta\\Snd\\2-1.wav") + kNotFound}}),
    RowName());

// Bit 7 goes on, off and on again, which makes three changes. Both files are removed because each
// direction plays its own; the last change is to on, so the status line ends with the path for
// value 1.
TEST_F(PollCycleTest, MissingSoundBeepsOnEveryChange) {
    remove(soundPath(7, 0));
    remove(soundPath(7, 1));
    watched.link.inputWords = {128, 0, 128};

    for (int tick = 0; tick < 3; ++tick) {
        form().station.Opros();
    }

    EXPECT_EQ(watched.takeTrace().count(QStringLiteral("Beep")), 3);
    EXPECT_EQ(form().Label3->text(), paths::withLocalPath(soundPath(7, 1)) + kNotFound);
}

TEST_F(PollCycleTest, InitialFullPollReactsOnEveryChannelInOrder) {
    for (int i = 0; i < kChannelCount; ++i) {
        configure(i, 0, 0, 1);
    }
    // The previous word 3 has bits 0 and 1 set, and the new word 0x8021 has bits 0, 5 and 15. Bit
    // 0 and most others are therefore unchanged, yet each channel must react.
    state().PrevInputWord = 3;
    watched.link.inputWords = {0x8021};

    form().station.NahOpros();

    QStringList played;
    QStringList outputs;
    for (const QString& call : watched.takeTrace()) {
        if (call.startsWith(QStringLiteral("FileName "))) {
            // 9 is the length of "FileName ", so only the path is kept.
            played << call.mid(9);
        } else if (call.startsWith(QStringLiteral("OutputChannel ")) ||
                   call.startsWith(QStringLiteral("WriteOutputBit"))) {
            outputs << call;
        }
    }
    QStringList expectedPlayed;
    QStringList expectedOutputs;
    for (int i = 0; i < kChannelCount; ++i) {
        // Shifting right by i brings channel i's bit to the lowest place: for channel 5, 0x8021
        // becomes 0x401, whose lowest bit is 1.
        const int bit = (0x8021 >> i) & 1;
        expectedPlayed << soundPath(i, bit);
        expectedOutputs << QStringLiteral("OutputChannel %1").arg(i)
                        << (bit ? QStringLiteral("WriteOutputBit(true)")
                                : QStringLiteral("WriteOutputBit(false)"));
    }
    EXPECT_EQ(played, expectedPlayed);
    EXPECT_EQ(outputs, expectedOutputs);
    EXPECT_EQ(state().PrevInputWord, 0x8021);
    EXPECT_EQ(state().PrevBitState[15], 1);
    EXPECT_EQ(state().PrevBitState[1], 0);
}

}  // namespace
