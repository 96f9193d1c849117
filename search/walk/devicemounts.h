// SPDX-License-Identifier: MIT
// Inside the library: what the mount table says of the devices a walk meets.
#pragma once

#include "walk/mounttable.h"

#include <mutex>
#include <sys/types.h>
#include <unordered_map>

namespace ombrix {

// The system's mount table, read once when a walk starts, and the two
// verdicts the walk asks of it for each device it meets.
//
// Folders have no second name, so a walk that never follows a link reaches
// a folder twice only where its filesystem is mounted in more than one
// place: a bind mount, or one filesystem mounted twice. Only the folders of
// such devices need remembering (mayRepeat()). And a walk that keeps to
// local drives enters only the devices the table marks local
// (isLocalDrive()).
//
// A device the table does not list (mounted since, or a btrfs subvolume,
// which reports a device of its own) makes it read the table again. One
// still unlisted counts as mounted twice, and as local when its kind of
// filesystem is (isLocalFilesystem()). A device keeps its verdicts: a bind
// mount made during a walk may show folders twice, but never hides one.
// Thread-safe.
class DeviceMounts {
 public:
  DeviceMounts();

  // Whether a folder on device may be reached by more than one path.
  bool mayRepeat(dev_t device);

  // Whether the filesystem on device may be walked when the walk keeps to
  // local drives. fd is a descriptor on that filesystem, or -1 when none is
  // open yet; then a device the table does not list is left undecided
  // (returned as local) for the caller to ask again once it has one.
  bool isLocalDrive(dev_t device, int fd);

 private:
  // The table's entry for device, read again once when it has none.
  const MountTable& tableFor(dev_t device);

  std::mutex m_mutex;
  MountTable m_table;
  std::unordered_map<dev_t, bool> m_repeats;
  std::unordered_map<dev_t, bool> m_local;
};

}  // namespace ombrix
