#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 (the polynomial of zip and PNG) of `size` bytes: what the plant link's files carry per
// record, so that a record cut, zero-filled or overwritten is found at reading.
std::uint32_t recordChecksum(const char* bytes, std::size_t size);
