// SPDX-License-Identifier: MIT
// For tests only: where usableCpus() reads the process's cgroups.
#pragma once

#include <string>

namespace ombrix {

// Makes usableCpus() read the process's groups from the file groups (as
// /proc/self/cgroup) and their quotas below root (as /sys/fs/cgroup); an
// empty groups restores both.
void setCgroupPaths(const std::string& groups, const std::string& root);

}  // namespace ombrix
