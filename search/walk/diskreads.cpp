// SPDX-License-Identifier: MIT
#include "walk/diskreads.h"

#include "walk/folderlisting_testing.h"

#include <sys/resource.h>
#include <sys/sysmacros.h>

namespace ombrix {

bool DiskReads::since(dev_t device) {
  // Device numbers with major 0 are the kernel's own, given to filesystems
  // that no single block device holds.
  if (major(device) == 0 || direntReaderReplaced()) return true;
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return true;
  const auto blocks = static_cast<uint64_t>(usage.ru_inblock);
  const bool more = blocks != m_blocks;
  m_blocks = blocks;
  return more;
}

}  // namespace ombrix
