// Decodes arbitrary bytes as a Workbook stream: the decoder must reject what it cannot read with
// its own error, never read outside the bytes or fail any other way.
#include "config/biff_decoder.h"
#include "config/read_budget.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        biff::decodeWorkbook(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const biff::BiffDecodeError&) {
    } catch (const WorkbookTooLarge&) {
    }
    return 0;
}
