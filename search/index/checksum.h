// SPDX-License-Identifier: MIT
// Inside the library: the checksum that guards what the index writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace ombrix {

// CRC-32C (Castagnoli) of bytes, continuing from crc (0 to start). Uses the
// processor's CRC instruction where it has one.
uint32_t crc32c(std::string_view bytes, uint32_t crc = 0);

}  // namespace ombrix
