// SPDX-License-Identifier: MIT
// For tests only: what the last walk left behind.
#pragma once

#include <cstddef>

namespace ombrix {

// The bytes still charged to the read-ahead budget when the last walk's
// scheduler went away: 0 after a walk that delivered everything it listed.
size_t readAheadLeftByLastWalk();
// The most bytes charged to it at once during the last walk.
size_t readAheadPeakOfLastWalk();

}  // namespace ombrix
