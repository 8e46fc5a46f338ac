#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// DCON frames as pure functions over bytes, for both ends of the line: the station builds
// commands and parses replies, the module simulator parses commands and builds replies.
// A frame is a leading character, its body, the checksum when checksums are on, and CR.
namespace dcon {

inline constexpr char kTerminator = '\r';
// The longest reply the station ever waits for: ">HHHH", its checksum and CR. A reply that grows
// beyond it is no answer, whatever follows.
inline constexpr qsizetype kLongestReply = 8;

// The sum of the byte values of `text`, modulo 256.
std::uint8_t checksum(QByteArrayView text);

// `text` with its checksum (two upper-case hex digits) when `withChecksum`, then CR.
QByteArray frame(QByteArrayView text, bool withChecksum);

// Commands; `address` is 0..0xFF, `channel` 0..15.
QByteArray readInputsCommand(int address, bool withChecksum);                            // @AA
QByteArray writeOutputBitCommand(int address, int channel, bool on, bool withChecksum);  // #AA1cDD
QByteArray writeOutputsCommand(int address, std::uint16_t word, bool withChecksum);      // @AAHHHH
QByteArray readConfigurationCommand(int address, bool withChecksum);                     // $AA2
QByteArray readNameCommand(int address, bool withChecksum);                              // $AAM

// What is wrong with a reply, or with a command frame.
enum class FrameError {
    None,
    NoTerminator,   // the frame does not end with CR
    TooShort,       // fewer characters than the answer needs
    TooLong,        // more characters than the answer needs
    WrongLeader,    // a leading character that is not the expected one
    BadHex,         // a character that should be a hex digit is not
    WrongChecksum,  // the checksum does not match the frame
    Refused,        // "?": the module refused the command
    Ignored,        // "!": the module ignored an output command (its safe state)
};

// An operator's words for `error`, e.g. "wrong checksum".
const char* frameErrorText(FrameError error);

struct InputWordReply {
    FrameError error = FrameError::None;
    std::uint16_t word = 0;
};

// The reply ">HHHH" to readInputsCommand.
InputWordReply parseInputWordReply(QByteArrayView reply, bool withChecksum);

// The reply ">" to an output command.
FrameError parseAcknowledgeReply(QByteArrayView reply, bool withChecksum);

// The module side.

enum class CommandKind {
    ReadInputs,         // @AA
    WriteOutputs,       // @AAHHHH
    WriteOutputBit,     // #AA1cDD, #AABcDD
    ReadConfiguration,  // $AA2
    ReadName,           // $AAM
    Unknown,            // a well-formed frame for this address that no module command matches
};

struct Command {
    CommandKind kind = CommandKind::Unknown;
    int address = 0;
    int channel = 0;         // WriteOutputBit: 0..15
    bool on = false;         // WriteOutputBit
    std::uint16_t word = 0;  // WriteOutputs
};

// The address a command frame is meant for, read from its two hex digits after the leader;
// nothing when the frame is too short or they are not hex.
std::optional<int> commandAddress(QByteArrayView frame);

// Parses a whole command frame (CR included) as the module with that checksum setting reads it.
// A frame with a wrong or missing checksum, no CR, or no address is not a command: nothing.
std::optional<Command> parseCommand(QByteArrayView frame, bool withChecksum);

QByteArray inputWordReply(std::uint16_t word, bool withChecksum);  // >HHHH
QByteArray acknowledgeReply(bool withChecksum);                    // >
QByteArray refusedReply(int address, bool withChecksum);           // ?AA
QByteArray ignoredReply(int address, bool withChecksum);           // !AA
// !AA40CCFF: CC the baud code of `baudRate` (00 when it has none), FF bit 6 the checksum setting.
QByteArray configurationReply(int address, int baudRate, bool withChecksum);
QByteArray nameReply(int address, QByteArrayView name, bool withChecksum);  // !AA7051

// The baud code of the configuration reply: 03 for 1200 ... 0A for 115200; nothing for others.
std::optional<int> baudCode(int baudRate);

// `bytes` as printable text for a message: CR and other control bytes as \r or \xHH.
QByteArray printable(QByteArrayView bytes);

// The first `kQuotedBytes` of `bytes`, printable, in double quotes, and how many more there were:
// a status text stays short whatever a peer sends.
inline constexpr qsizetype kQuotedBytes = 32;
QByteArray quoted(QByteArrayView bytes);

}  // namespace dcon
