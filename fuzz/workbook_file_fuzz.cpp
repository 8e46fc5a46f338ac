// Decodes arbitrary bytes as a whole workbook file: through the OLE2 container layer to the
// Workbook stream, then the decoder. Every failure must be the station's own error.
#include "config/workbook_file.h"
#include "platform/station_error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        decodeWorkbookFile(
            QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
            QStringLiteral("input"));
    } catch (const StationError&) {
    }
    return 0;
}
