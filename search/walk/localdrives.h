// SPDX-License-Identifier: MIT
// Inside the library: which filesystems a walk that keeps to local drives
// may enter, decided as the walk meets each one.
#pragma once

#include "walk/mounttable.h"

#include <mutex>
#include <sys/types.h>
#include <unordered_map>

namespace ombrix {

// Verdicts per device, from the system's mount table. A device the table
// does not list (mounted after it was read) makes it read the table again;
// one still unknown is judged by the kind of filesystem the system reports
// for it. Thread-safe.
class LocalDrives {
 public:
  LocalDrives();

  // Whether the filesystem on device may be walked. fd is a descriptor on
  // that filesystem, or -1 when none is open yet; then an unknown device
  // is left undecided (returned as local) for the caller to ask again once
  // it has one.
  bool allows(dev_t device, int fd);

  // Whether the kind of filesystem fd is on is a local one: not a network
  // or pseudo filesystem. For a device no table lists.
  static bool isLocalKind(int fd);

 private:
  std::mutex m_mutex;
  MountTable m_table;
  std::unordered_map<dev_t, bool> m_verdicts;
};

}  // namespace ombrix
