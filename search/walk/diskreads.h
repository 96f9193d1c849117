// SPDX-License-Identifier: MIT
// Inside the library: whether a slow listing waited for the disk, or only
// for a CPU.
//
// On a busy machine a listing from memory can take as long as one from the
// disk, for want of a CPU, and starting threads for it then only adds to
// the crowd. On a block device the kernel counts the blocks each thread
// reads (getrusage), so a slow listing there waited for the disk only if
// the thread's count grew since its last slow listing. Filesystems without
// a block device of their own (network, user-space and pseudo filesystems,
// and those that pool several disks) do not count reads to the thread that
// waits for them, so there the time alone tells. It is asked only after a
// slow listing: a fast one costs no call.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace ombrix {

// One for each listing thread, used on that thread alone.
class DiskReads {
 public:
  // Whether this thread read from the disk since the last call, for a
  // slow listing of a folder on device: on a device whose reads are not
  // counted, and while a test's reader stands in for the system's, always.
  bool since(dev_t device);

 private:
  uint64_t m_blocks = 0;
};

}  // namespace ombrix
