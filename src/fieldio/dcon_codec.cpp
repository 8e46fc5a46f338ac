/*
 * Builds and checks DCON frames without keeping any state. Outgoing text, whether a station's
 * command or a module's reply, goes through frame, which adds the checksum and CR. Incoming
 * replies go through checkReply, which names the first fault it finds, and incoming commands
 * through parseCommand. Both ends must use the same checksum setting, since nothing in a frame
 * says whether its last two digits are a checksum.
 */
#include "fieldio/dcon_codec.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dcon {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes the highest digit first and drops bits above the digits asked for: with 2 digits, 0x2A
// gives "2A", and so does 0x12A.
void appendHex(QByteArray& out, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += kHexDigits[(value >> shift) & 0xF];
    }
}

QByteArray hex(unsigned value, int digits) {
    QByteArray out;
    appendHex(out, value, digits);
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The value of the hex digits `text`, or nothing when one is not a hex digit.
std::optional<unsigned> hexValue(QByteArrayView text) {
    // Empty text gives 0, which lets a bare ">" pass checkReply when checksums are off. Callers
    // pass at most six digits, so value cannot overflow.
    unsigned value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

// With leader '@', address 1, an empty rest and checksums on, the sum 0x40 + 0x30 + 0x31 is 0xA1,
// so the frame is "@01A1" and CR.
QByteArray command(char leader, int address, QByteArrayView rest, bool withChecksum) {
    QByteArray text(1, leader);
    appendHex(text, static_cast<unsigned>(address), 2);
    text += rest;
    return frame(text, withChecksum);
}

// Checks a reply that should be `leader` followed by `payloadLength` hex digits; on success
// returns the payload.
std::pair<FrameError, QByteArrayView> checkReply(QByteArrayView reply, bool withChecksum,
                                                 qsizetype payloadLength) {
    if (reply.isEmpty() || reply.back() != kTerminator) {
        return {FrameError::NoTerminator, {}};
    }
    const QByteArrayView text = reply.chopped(1);
    // A refusal is known by its leader alone, ahead of the length and checksum tests, because it
    // carries an address in place of the expected payload.
    if (!text.isEmpty() && text.front() == '?') {
        return {FrameError::Refused, {}};
    }
    if (text.isEmpty() || text.front() != '>') {
        return {FrameError::WrongLeader, {}};
    }
    // An input word with checksum needs 1 + 4 + 2 = 7 characters, which with CR makes
    // kLongestReply; an acknowledgement without checksum needs 1.
    const qsizetype expected = 1 + payloadLength + (withChecksum ? 2 : 0);
    if (text.size() < expected) {
        return {FrameError::TooShort, {}};
    }
    if (text.size() > expected) {
        return {FrameError::TooLong, {}};
    }
    // The checksum digits are tested here along with the payload, so the dereference below and the
    // one in parseInputWordReply have a value.
    if (!hexValue(text.sliced(1))) {
        return {FrameError::BadHex, {}};
    }
    if (withChecksum && *hexValue(text.last(2)) != checksum(text.chopped(2))) {
        return {FrameError::WrongChecksum, {}};
    }
    // The payload is a view into reply and lives only as long as the reply's bytes.
    return {FrameError::None, text.sliced(1, payloadLength)};
}

}  // namespace

std::uint8_t checksum(QByteArrayView text) {
    unsigned sum = 0;
    for (const char c : text) {
        sum += static_cast<unsigned char>(c);
    }
    return static_cast<std::uint8_t>(sum & 0xFF);
}

QByteArray frame(QByteArrayView text, bool withChecksum) {
    QByteArray out = text.toByteArray();
    if (withChecksum) {
        // The sum covers the leader and the body, but neither itself nor CR.
        appendHex(out, checksum(text), 2);
    }
    out += kTerminator;
    return out;
}

QByteArray readInputsCommand(int address, bool withChecksum) {
    return command('@', address, {}, withChecksum);
}

QByteArray writeOutputBitCommand(int address, int channel, bool on, bool withChecksum) {
    // Outputs are addressed in two groups of eight: channel 10 becomes 'B' and 2, so "B201"
    // switches it on.
    QByteArray rest(1, channel < 8 ? '1' : 'B');
    appendHex(rest, static_cast<unsigned>(channel % 8), 1);
    rest += on ? "01" : "00";
    return command('#', address, rest, withChecksum);
}

QByteArray writeOutputsCommand(int address, std::uint16_t word, bool withChecksum) {
    return command('@', address, hex(word, 4), withChecksum);
}

QByteArray readConfigurationCommand(int address, bool withChecksum) {
    return command('$', address, "2", withChecksum);
}

QByteArray readNameCommand(int address, bool withChecksum) {
    return command('$', address, "M", withChecksum);
}

// The texts are string literals, so the pointer stays valid and must not be freed.
const char* frameErrorText(FrameError error) {
    switch (error) {
        case FrameError::None:
            return "no error";
        case FrameError::NoTerminator:
            return "reply not ended by CR";
        case FrameError::TooShort:
            return "reply too short";
        case FrameError::TooLong:
            return "reply too long";
        case FrameError::WrongLeader:
            return "reply with a wrong leading character";
        case FrameError::BadHex:
            return "reply with a character that is not a hex digit";
        case FrameError::WrongChecksum:
            return "reply with a wrong checksum";
        case FrameError::Refused:
            return "command refused by the module";
        case FrameError::Ignored:
            return "output command ignored by the module in its safe state (host watchdog)";
    }
    return "unknown error";
}

InputWordReply parseInputWordReply(QByteArrayView reply, bool withChecksum) {
    const auto [error, payload] = checkReply(reply, withChecksum, 4);
    if (error != FrameError::None) {
        return {error, 0};
    }
    return {FrameError::None, static_cast<std::uint16_t>(*hexValue(payload))};
}

FrameError parseAcknowledgeReply(QByteArrayView reply, bool withChecksum) {
    // checkReply would report '!' as a wrong leader, so it is picked out first. Neither the
    // address nor the checksum that follows it is examined.
    if (reply.size() > 1 && reply.front() == '!' && reply.back() == kTerminator) {
        return FrameError::Ignored;
    }
    return checkReply(reply, withChecksum, 0).first;
}

std::optional<int> commandAddress(QByteArrayView frame) {
    // The leader may be any character here; parseCommand tests it afterwards.
    if (frame.size() < 3) {
        return std::nullopt;
    }
    const std::optional<unsigned> address = hexValue(frame.sliced(1, 2));
    if (!address) {
        return std::nullopt;
    }
    return static_cast<int>(*address);
}

std::optional<Command> parseCommand(QByteArrayView frame, bool withChecksum) {
    if (frame.isEmpty() || frame.back() != kTerminator) {
        return std::nullopt;
    }
    QByteArrayView text = frame.chopped(1);
    if (withChecksum) {
        // The shortest frame with a checksum has a leader, two address digits and two checksum
        // digits.
        if (text.size() < 5) {
            return std::nullopt;
        }
        const std::optional<unsigned> sent = hexValue(text.last(2));
        // With the checksum off, text is what the sender summed, and the steps below work the same
        // for both settings. A module without checksums that gets "@01A1" keeps "A1" as the rest
        // and ends with Unknown.
        text.chop(2);
        if (!sent || *sent != checksum(text)) {
            return std::nullopt;
        }
    }
    const std::optional<int> address = commandAddress(text);
    if (!address) {
        return std::nullopt;
    }
    const char leader = text.front();
    if (leader != '@' && leader != '#' && leader != '$') {
        return std::nullopt;
    }
    Command parsed;
    parsed.address = *address;
    const QByteArrayView rest = text.sliced(3);
    // Reading and writing share '@', so the length of the rest decides between them. Text that
    // fits no branch leaves kind at Unknown with the address filled in, which a caller can tell
    // from a frame that gave nothing.
    if (leader == '@' && rest.isEmpty()) {
        parsed.kind = CommandKind::ReadInputs;
    } else if (leader == '@' && rest.size() == 4 && hexValue(rest)) {
        parsed.kind = CommandKind::WriteOutputs;
        parsed.word = static_cast<std::uint16_t>(*hexValue(rest));
    } else if (leader == '#' && rest.size() == 4 && (rest[0] == '1' || rest[0] == 'B') &&
               rest[1] >= '0' && rest[1] <= '7' &&
               (rest.sliced(2) == "00" || rest.sliced(2) == "01")) {
        parsed.kind = CommandKind::WriteOutputBit;
        // "B2" gives 8 + 2 = 10, the reverse of writeOutputBitCommand.
        parsed.channel = (rest[0] == 'B' ? 8 : 0) + (rest[1] - '0');
        parsed.on = rest[3] == '1';
    } else if (leader == '$' && rest == "2") {
        parsed.kind = CommandKind::ReadConfiguration;
    } else if (leader == '$' && rest == "M") {
        parsed.kind = CommandKind::ReadName;
    }
    return parsed;
}

QByteArray inputWordReply(std::uint16_t word, bool withChecksum) {
    return frame(">" + hex(word, 4), withChecksum);
}

QByteArray acknowledgeReply(bool withChecksum) {
    return frame(">", withChecksum);
}

QByteArray refusedReply(int address, bool withChecksum) {
    return frame("?" + hex(static_cast<unsigned>(address), 2), withChecksum);
}

QByteArray ignoredReply(int address, bool withChecksum) {
    return frame("!" + hex(static_cast<unsigned>(address), 2), withChecksum);
}

QByteArray configurationReply(int address, int baudRate, bool withChecksum) {
    QByteArray text = "!" + hex(static_cast<unsigned>(address), 2) + "40";
    // For address 1, 9600 baud and checksums on, the text becomes "!01400640" before frame adds
    // its part.
    appendHex(text, static_cast<unsigned>(baudCode(baudRate).value_or(0)), 2);
    appendHex(text, withChecksum ? 0x40 : 0x00, 2);
    return frame(text, withChecksum);
}

QByteArray nameReply(int address, QByteArrayView name, bool withChecksum) {
    return frame("!" + hex(static_cast<unsigned>(address), 2) + name.toByteArray(), withChecksum);
}

std::optional<int> baudCode(int baudRate) {
    static constexpr std::array<std::pair<int, int>, 8> kCodes{{{1200, 0x03},
                                                                {2400, 0x04},
                                                                {4800, 0x05},
                                                                {9600, 0x06},
                                                                {19200, 0x07},
                                                                {38400, 0x08},
                                                                {57600, 0x09},
                                                                {115200, 0x0A}}};
    for (const auto& [baud, code] : kCodes) {
        if (baud == baudRate) {
            return code;
        }
    }
    return std::nullopt;
}

QByteArray printable(QByteArrayView bytes) {
    QByteArray out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            // Doubled, so that a received backslash followed by an r cannot be mistaken for an
            // escaped CR.
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Bytes from 0x7F up come here too, so the result is pure ASCII.
            out += "\\x";
            appendHex(out, byte, 2);
        }
    }
    return out;
}

QByteArray quoted(QByteArrayView bytes) {
    // The cut is made before escaping, so 32 bytes can fill up to 128 characters between the
    // quotes. Of 40 bytes the first 32 are shown, followed by "and 8 bytes more".
    QByteArray out = '"' + printable(bytes.first(std::min(bytes.size(), kQuotedBytes))) + '"';
    if (bytes.size() > kQuotedBytes) {
        out += " and " + QByteArray::number(bytes.size() - kQuotedBytes) + " bytes more";
    }
    return out;
}

}  // namespace dcon
