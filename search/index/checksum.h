// SPDX-License-Identifier: MIT
// Inside the library: the checksum that guards what the index writes.
#pragma once

#include <cstdint>
#include <string_view>

namespace ombrix {

// CRC-32C (Castagnoli) of bytes, continuing from crc (0 to start). Uses the
// processor's CRC instruction where it has one.
uint32_t crc32c(std::string_view bytes, uint32_t crc = 0);

// Whether bytes have the checksum stored. Fuzz builds take every checksum
// as good, so that their inputs reach what lies behind it.
inline bool checksumHolds(uint32_t stored, std::string_view bytes) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  (void)stored;
  (void)bytes;
  return true;
#else
  return stored == crc32c(bytes);
#endif
}

}  // namespace ombrix
