// SPDX-License-Identifier: MIT
// Inside the library: where a walk may meet one folder twice.
#pragma once

#include "walk/mounttable.h"

#include <mutex>
#include <sys/types.h>
#include <unordered_map>

namespace ombrix {

// Folders have no second name, so a walk that never follows a link reaches
// a folder twice only where its filesystem is mounted in more than one
// place: a bind mount, or one filesystem mounted twice. Only the folders of
// such devices need remembering. Read from the system's mount table when
// made; a device the table does not list (mounted since, or a btrfs
// subvolume, which reports a device of its own) makes it read the table
// again, and one still unlisted counts as mounted twice. A device keeps its
// verdict: a bind mount made during a walk may show folders twice, but
// never hides one. Thread-safe.
class DeviceMounts {
 public:
  DeviceMounts();

  // Whether a folder on device may be reached by more than one path.
  bool mayRepeat(dev_t device);

 private:
  std::mutex m_mutex;
  MountTable m_table;
  std::unordered_map<dev_t, bool> m_verdicts;
};

}  // namespace ombrix
