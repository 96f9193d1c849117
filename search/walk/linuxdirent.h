// SPDX-License-Identifier: MIT
// Inside the library: a folder entry as getdents64 hands it out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ombrix {

// The kernel's record in the buffer that getdents64 fills: d_reclen bytes,
// d_name ending in a NUL within them.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// The folder itself and its parent, which every listing holds.
inline bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The length of the record's name, read a word at a time from the record's
// third word, past its inode and offset. The kernel pads every record to a
// multiple of eight bytes with the name's NUL inside, so no read passes its
// end; and it checks the name for '/' but not for a NUL, so the name ends at
// the first, as for strlen().
inline size_t nameLength(const LinuxDirent64* d) {
  const char* word = reinterpret_cast<const char*>(d) + offsetof(LinuxDirent64, d_reclen);
  const char* const end = reinterpret_cast<const char*>(d) + d->d_reclen;
  if (std::endian::native != std::endian::little || d->d_reclen % 8 != 0 || d->d_reclen < 24)
    return std::strlen(d->d_name);
  uint64_t bytes;
  std::memcpy(&bytes, word, 8);
  bytes |= 0xffffff;  // d_reclen and d_type
  for (;;) {
    const uint64_t zeros = (bytes - 0x0101010101010101) & ~bytes & 0x8080808080808080;
    if (zeros != 0) return static_cast<size_t>(word - d->d_name) + (std::countr_zero(zeros) >> 3);
    word += 8;
    if (word == end) return std::strlen(d->d_name);
    std::memcpy(&bytes, word, 8);
  }
}

}  // namespace ombrix
