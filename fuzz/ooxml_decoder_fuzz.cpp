// Decodes arbitrary bytes as a whole Office Open XML workbook file: the zip layer and the decoder
// must reject what they cannot read with their own error, never read outside the bytes or fail any
// other way.
#include "config/format_error.h"
#include "config/ooxml_decoder.h"
#include "config/read_budget.h"
#include "config/zip_container.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        ReadBudget budget;
        const ZipContainer zip(
            QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
            budget);
        biff::WorkbookCollector collector;
        ooxml::decodeWorkbook(zip, std::nullopt, budget, collector);
    } catch (const WorkbookFormatError&) {
    } catch (const WorkbookTooLarge&) {
    }
    return 0;
}
