/*
 * Pins the text protocol of the DCON codec from both ends of the line. Tables of literal frames
 * fix what the station sends and how it judges replies, then how a module reads those commands,
 * and a round trip feeds the module's replies to the station's parser. The functions take all they
 * need as arguments, so the cases do not depend on each other. The checksum flag must be the same
 * where a frame is built and where it is parsed.
 */
#include "fieldio/dcon_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dcon::FrameError;

TEST(DconChecksum, KnownFrames) {
    // The sum adds the byte values and drops the carry: "$012" is 0x24 + 0x30 + 0x31 + 0x32 =
    // 0xB7, and 0xFF + 0x02 = 0x101 leaves 0x01.
    const struct {
        const char* text;
        std::uint8_t sum;
    } cases[] = {{"$012", 0xB7}, {">", 0x3E}, {"@01", 0xA1}, {"", 0x00}, {"\xFF\x02", 0x01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dcon::checksum(c.text), c.sum);
    }
}

TEST(DconCommands, BuiltWithAndWithoutChecksum) {
    // The checksum covers the leader and the digits but not the carriage return, and stands before
    // it as two upper-case hex digits. The bytes of "#051300" add up to 0x14C, so 4C is sent.
    const struct {
        QByteArray built;
        const char* expected;
    } cases[] = {
        {dcon::readInputsCommand(0x01, false), "@01\r"},
        {dcon::readInputsCommand(0x01, true), "@01A1\r"},
        {dcon::readInputsCommand(0xFF, false), "@FF\r"},
        {dcon::readConfigurationCommand(0x01, true), "$012B7\r"},
        {dcon::readNameCommand(0x0A, false), "$0AM\r"},
        {dcon::writeOutputsCommand(0x05, 0xA05F, false), "@05A05F\r"},
        {dcon::writeOutputBitCommand(0x05, 3, true, false), "#051301\r"},
        {dcon::writeOutputBitCommand(0x05, 3, false, true), "#0513004C\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.built, QByteArray(c.expected));
    }
}

TEST(DconCommands, EveryChannelNamesItsGroupAndBit) {
    for (int channel = 0; channel < 16; ++channel) {
        SCOPED_TRACE(channel);
        // A channel is sent as a group character and a bit within the group: 0..7 are in group 1
        // and 8..15 in group B, so channel 10 goes out as "B2".
        const QByteArray group = channel < 8 ? "1" : "B";
        const QByteArray bit = QByteArray::number(channel % 8);
        EXPECT_EQ(dcon::writeOutputBitCommand(0x02, channel, true, false),
                  "#02" + group + bit + "01\r");
        EXPECT_EQ(dcon::writeOutputBitCommand(0x02, channel, false, false),
                  "#02" + group + bit + "00\r");
    }
}

TEST(DconReplies, InputWord) {
    // The rows fix the order of the checks too. ">0010" with checksum is TooShort although its
    // last two digits would also fail as a sum, so the length comes before the sum. "?" counts as
    // Refused even where its checksum is missing.
    const struct {
        const char* reply;
        bool checksum;
        FrameError error;
        // Stays 0 on every error, so a caller has to look at the error to tell a failure from a
        // module whose inputs are all off.
        std::uint16_t word;
    } cases[] = {
        {">0000\r", false, FrameError::None, 0x0000},
        {">A05F\r", false, FrameError::None, 0xA05F},
        {">a05f\r", false, FrameError::None, 0xA05F},
        {">FFFF\r", false, FrameError::None, 0xFFFF},
        {">0010FF\r", true, FrameError::None, 0x0010},
        {">0010FE\r", true, FrameError::WrongChecksum, 0},
        {">0010\r", true, FrameError::TooShort, 0},
        {">0010FF\r", false, FrameError::TooLong, 0},
        {">001\r", false, FrameError::TooShort, 0},
        {">00100\r", false, FrameError::TooLong, 0},
        {">0010", false, FrameError::NoTerminator, 0},
        {"", false, FrameError::NoTerminator, 0},
        {"\r", false, FrameError::WrongLeader, 0},
        {"<0010\r", false, FrameError::WrongLeader, 0},
        {"!0010\r", false, FrameError::WrongLeader, 0},
        {">00G0\r", false, FrameError::BadHex, 0},
        {">0010FG\r", true, FrameError::BadHex, 0},
        {"?01\r", false, FrameError::Refused, 0},
        {"?\r", true, FrameError::Refused, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + (c.checksum ? " with checksum" : ""));
        const dcon::InputWordReply parsed = dcon::parseInputWordReply(c.reply, c.checksum);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_EQ(parsed.word, c.word);
    }
}

TEST(DconReplies, Acknowledge) {
    // A good acknowledgement is the bare leader, followed by 3E when checksums are on, since the
    // sum of one character is its own code. A leading "!" means Ignored here, while the input word
    // parser takes it for a wrong leader.
    const struct {
        const char* reply;
        bool checksum;
        FrameError error;
    } cases[] = {
        {">\r", false, FrameError::None},           {">3E\r", true, FrameError::None},
        {">3F\r", true, FrameError::WrongChecksum}, {">\r", true, FrameError::TooShort},
        {">3E\r", false, FrameError::TooLong},      {">0\r", false, FrameError::TooLong},
        {">", false, FrameError::NoTerminator},     {"*\r", false, FrameError::WrongLeader},
        {">ZZ\r", true, FrameError::BadHex},        {"?05\r", false, FrameError::Refused},
        {"!05\r", false, FrameError::Ignored},      {"!\r", true, FrameError::Ignored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reply) + (c.checksum ? " with checksum" : ""));
        EXPECT_EQ(dcon::parseAcknowledgeReply(c.reply, c.checksum), c.error);
    }
}

TEST(DconModuleSide, CommandsParsedAsTheModuleReadsThem) {
    using dcon::CommandKind;
    // Group and bit are joined into a channel again: "B7" is 8 + 7 = 15. A frame with a good
    // leader and address but no known command still parses, as Unknown with its address. Bit 8 and
    // the value 02 fall under this too, and leave channel and on at their defaults.
    const struct {
        const char* frame;
        bool checksum;
        CommandKind kind;
        int address;
        int channel;
        bool on;
        std::uint16_t word;
    } cases[] = {
        {"@01\r", false, CommandKind::ReadInputs, 0x01, 0, false, 0},
        {"@01A1\r", true, CommandKind::ReadInputs, 0x01, 0, false, 0},
        {"@05A05F\r", false, CommandKind::WriteOutputs, 0x05, 0, false, 0xA05F},
        {"#051301\r", false, CommandKind::WriteOutputBit, 0x05, 3, true, 0},
        {"#05B700\r", false, CommandKind::WriteOutputBit, 0x05, 15, false, 0},
        {"$012B7\r", true, CommandKind::ReadConfiguration, 0x01, 0, false, 0},
        {"$0AM\r", false, CommandKind::ReadName, 0x0A, 0, false, 0},
        {"#051801\r", false, CommandKind::Unknown, 0x05, 0, false, 0},
        {"#051302\r", false, CommandKind::Unknown, 0x05, 0, false, 0},
        {"$01X\r", false, CommandKind::Unknown, 0x01, 0, false, 0},
        {"@01A1\r", false, CommandKind::Unknown, 0x01, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + (c.checksum ? " with checksum" : ""));
        const std::optional<dcon::Command> parsed = dcon::parseCommand(c.frame, c.checksum);
        // An empty result has to end the test here, because the lines below dereference it.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->kind, c.kind);
        EXPECT_EQ(parsed->address, c.address);
        EXPECT_EQ(parsed->channel, c.channel);
        EXPECT_EQ(parsed->on, c.on);
        EXPECT_EQ(parsed->word, c.word);
    }
}

TEST(DconModuleSide, FramesAModuleDoesNotAnswer) {
    // There is no command at all when the terminator is absent, the checksum is wrong or missing,
    // the address is incomplete or not hex, or the leader is unknown. "@01A2" fails because "@01"
    // adds up to 0xA1.
    const struct {
        const char* frame;
        bool checksum;
    } cases[] = {
        {"@01", false},   {"@01A2\r", true}, {"@01\r", true}, {"@0\r", false},
        {"@G1\r", false}, {"%01\r", false},  {"\r", false},   {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + (c.checksum ? " with checksum" : ""));
        EXPECT_FALSE(dcon::parseCommand(c.frame, c.checksum));
    }
}

TEST(DconModuleSide, RepliesRoundTripThroughTheStationsParser) {
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum);
        // A failed parse gives word 0, so a match with the nonzero 0x8001 also shows that the
        // reply was accepted.
        EXPECT_EQ(dcon::parseInputWordReply(dcon::inputWordReply(0x8001, checksum), checksum).word,
                  0x8001);
        EXPECT_EQ(dcon::parseAcknowledgeReply(dcon::acknowledgeReply(checksum), checksum),
                  FrameError::None);
        EXPECT_EQ(dcon::parseAcknowledgeReply(dcon::refusedReply(5, checksum), checksum),
                  FrameError::Refused);
        EXPECT_EQ(dcon::parseAcknowledgeReply(dcon::ignoredReply(5, checksum), checksum),
                  FrameError::Ignored);
    }
    // Rate and checksum setting both show in the reply: 9600 with checksum gives 06 and 40, 115200
    // without it gives 0A and 00.
    EXPECT_EQ(dcon::configurationReply(0x01, 9600, true), dcon::frame("!01400640", true));
    EXPECT_EQ(dcon::configurationReply(0x01, 115200, false), "!01400A00\r");
    EXPECT_EQ(dcon::nameReply(0x01, "7051", false), "!017051\r");
}

TEST(DconText, PrintableShowsControlBytes) {
    // The backslash itself is doubled, so that an escaped byte 0x01 cannot be mistaken for the
    // four received characters that look the same.
    EXPECT_EQ(dcon::printable(QByteArray(">00\x01\\\r\xFF", 7)),
              QByteArray(">00\\x01\\\\\\r\\xFF"));
}

// A status text quotes the start of a bad reply, escaped, however much a peer sent.
TEST(DconText, QuotedKeepsTheFirst32Bytes) {
    EXPECT_EQ(dcon::quoted(">12\r"), QByteArray("\">12\\r\""));
    EXPECT_EQ(dcon::quoted(QByteArray(32, 'A')), "\"" + QByteArray(32, 'A') + "\"");
    // The limit counts received bytes, not printed characters: 32 bytes of 0x01 take 128
    // characters, and 1000 - 32 = 968 are reported as left out.
    EXPECT_EQ(dcon::quoted(QByteArray(1000, '\x01')),
              "\"" + QByteArray("\\x01").repeated(32) + "\" and 968 bytes more");
}

}  // namespace
