// SPDX-License-Identifier: MIT
// Inside the library: how much more address space the process may map.
#pragma once

#include <cstddef>

namespace ombrix {

// The bytes the process may still map before its address space limit
// (RLIMIT_AS) refuses more; SIZE_MAX when none is set. Reads
// /proc/self/statm only when a limit is set; where that cannot be read,
// counts nothing as mapped.
size_t addressSpaceLeft();

}  // namespace ombrix
