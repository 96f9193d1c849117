// SPDX-License-Identifier: MIT
// Inside the library: how many CPUs the process may really run on.
#pragma once

#include <string_view>

namespace ombrix {

// The CPUs in the process's affinity mask, lowered to its cgroup's CPU
// quota (cgroup v2 cpu.max, of its own group and every group above it),
// and at least 1.
unsigned usableCpus();

// The CPUs a cpu.max text ("max 100000" or "QUOTA PERIOD") allows, rounded
// up; 0 when it sets no limit or cannot be read.
unsigned cpusOfQuota(std::string_view cpuMax);

}  // namespace ombrix
