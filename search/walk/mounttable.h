// SPDX-License-Identifier: MIT
// Which filesystems count as local drives, from the system's mount table.
#pragma once

#include <QString>

#include <optional>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>

namespace ombrix {

// The devices of a mount table, each marked local or not. Network
// filesystems (NFS, SMB, remote FUSE, 9p, AFS, Ceph, ...) and pseudo
// filesystems (proc, sysfs, devtmpfs, cgroup, ...) are not local; disks,
// tmpfs, overlays and local FUSE filesystems are.
class MountTable {
 public:
  // Reads a table in the format of /proc/self/mountinfo. A table that cannot
  // be read is empty.
  static MountTable load(const QString& path);

  // The table of the running system: /proc/self/mountinfo.
  static MountTable system();

  // Parses the text of a mountinfo table; malformed lines are ignored.
  static MountTable parse(std::string_view text);

  // False for a device (st_dev) the table marks as network or pseudo. A
  // device the table does not list counts as local: btrfs subvolumes, for
  // one, report devices of their own.
  bool isLocal(dev_t device) const;

  // The table's verdict on device: local or not, or none when the table
  // does not list it.
  std::optional<bool> verdict(dev_t device) const;

  // How many lines of the table name device: the places where its
  // filesystem, or part of it, is mounted.
  unsigned mounts(dev_t device) const;

  // Whether a filesystem of type fsType mounted from source is local.
  static bool isLocalType(std::string_view fsType, std::string_view source);

  bool empty() const { return m_devices.empty(); }

 private:
  struct Device {
    bool local;
    unsigned mounts;
  };
  std::unordered_map<dev_t, Device> m_devices;
};

}  // namespace ombrix
