// The DCON frame parsers on arbitrary bytes: replies as the station reads them, commands as a
// module reads them. A frame that parses must come out the same when built again.
#include "fieldio/dcon_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool withChecksum : {false, true}) {
        const dcon::InputWordReply reply = dcon::parseInputWordReply(bytes, withChecksum);
        if (reply.error == dcon::FrameError::None &&
            dcon::inputWordReply(reply.word, withChecksum).compare(bytes, Qt::CaseInsensitive) !=
                0) {
            std::abort();
        }
        if (dcon::parseAcknowledgeReply(bytes, withChecksum) == dcon::FrameError::None &&
            dcon::acknowledgeReply(withChecksum).compare(bytes, Qt::CaseInsensitive) != 0) {
            std::abort();
        }
        const std::optional<dcon::Command> command = dcon::parseCommand(bytes, withChecksum);
        if (command && command->kind == dcon::CommandKind::WriteOutputBit &&
            dcon::writeOutputBitCommand(command->address, command->channel, command->on,
                                        withChecksum)
                    .compare(bytes, Qt::CaseInsensitive) != 0) {
            std::abort();
        }
    }
    dcon::commandAddress(bytes);
    dcon::printable(bytes);
    return 0;
}
