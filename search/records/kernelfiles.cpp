// SPDX-License-Identifier: MIT
#include "records/kernelfiles.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace ombrix {

namespace {

// Magic numbers that <linux/magic.h> does not name are spelled out.
constexpr uint32_t kMadeOnReading[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,    DEBUGFS_MAGIC,      TRACEFS_MAGIC,       SECURITYFS_MAGIC,     SELINUX_MAGIC,
    SMACK_MAGIC,      AAFS_MAGIC,     CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, RDTGROUP_SUPER_MAGIC, BPF_FS_MAGIC,
    BINFMTFS_MAGIC,   EFIVARFS_MAGIC, PSTOREFS_MAGIC,     XENFS_SUPER_MAGIC,   NSFS_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
};

}  // namespace

bool madeOnReading(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto kind = static_cast<uint32_t>(fs.f_type);
  return std::find(std::begin(kMadeOnReading), std::end(kMadeOnReading), kind) != std::end(kMadeOnReading);
}

}  // namespace ombrix
