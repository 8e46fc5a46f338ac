// The DCON frame parsers on arbitrary bytes: replies as the station reads them, commands as a
// module reads them. A frame written as the modules write it (upper-case hex) that parses must
// come out byte for byte the same when built again from what was parsed.
#include "fieldio/dcon_codec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void expectRebuilt(const QByteArray& rebuilt, QByteArrayView original) {
    if (rebuilt != original) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Lower-case hex parses too, but its checksum differs from the one rebuilt in upper case.
    const bool upperCase = bytes.toByteArray().toUpper() == bytes;
    for (const bool withChecksum : {false, true}) {
        const dcon::InputWordReply reply = dcon::parseInputWordReply(bytes, withChecksum);
        if (reply.error == dcon::FrameError::None && upperCase) {
            expectRebuilt(dcon::inputWordReply(reply.word, withChecksum), bytes);
        }
        if (dcon::parseAcknowledgeReply(bytes, withChecksum) == dcon::FrameError::None &&
            upperCase) {
            expectRebuilt(dcon::acknowledgeReply(withChecksum), bytes);
        }
        const std::optional<dcon::Command> command = dcon::parseCommand(bytes, withChecksum);
        if (command && command->kind == dcon::CommandKind::WriteOutputBit && upperCase) {
            expectRebuilt(dcon::writeOutputBitCommand(command->address, command->channel,
                                                      command->on, withChecksum),
                          bytes);
        }
    }
    dcon::commandAddress(bytes);
    dcon::printable(bytes);
    return 0;
}
