// SPDX-License-Identifier: MIT
// Inside the library: a folder entry as getdents64 hands it out.
#pragma once

#include <cstdint>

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

}  // namespace ombrix
