// SPDX-License-Identifier: MIT
#include "walk/localdrives.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace ombrix {

namespace {

// Filesystem kinds that are not local drives, as statfs reports them: the
// network ones and the kernel's pseudo filesystems. Magic numbers that
// <linux/magic.h> does not name are spelled out.
constexpr int64_t kNotLocalKinds[] = {
    NFS_SUPER_MAGIC,  SMB_SUPER_MAGIC,
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    CODA_SUPER_MAGIC, AFS_SUPER_MAGIC,    AFS_FS_MAGIC,
    0x00C36400,  // Ceph
    V9FS_MAGIC,
    0x564C,  // NCP
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,    TRACEFS_MAGIC,      SECURITYFS_MAGIC,   BPF_FS_MAGIC,
    0x62656570,  // configfs
    PSTOREFS_MAGIC,   EFIVARFS_MAGIC,
    0x19800202,  // mqueue
    HUGETLBFS_MAGIC,
    0x65735543,  // fusectl
    BINFMTFS_MAGIC,   AUTOFS_SUPER_MAGIC, NSFS_MAGIC,         SELINUX_MAGIC,      SMACK_MAGIC,
    0x67596969,  // rpc_pipefs
};

}  // namespace

bool isLocalFilesystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return true;
  const auto kind = static_cast<int64_t>(static_cast<uint32_t>(fs.f_type));
  return std::find(std::begin(kNotLocalKinds), std::end(kNotLocalKinds), kind) == std::end(kNotLocalKinds);
}

}  // namespace ombrix
