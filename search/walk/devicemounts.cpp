// SPDX-License-Identifier: MIT
#include "walk/devicemounts.h"

namespace ombrix {

DeviceMounts::DeviceMounts() : m_table(MountTable::system()) {}

bool DeviceMounts::mayRepeat(dev_t device) {
  std::lock_guard lock(m_mutex);
  if (const auto it = m_verdicts.find(device); it != m_verdicts.end()) return it->second;
  unsigned mounts = m_table.mounts(device);
  if (mounts == 0) {
    m_table = MountTable::system();
    mounts = m_table.mounts(device);
  }
  const bool repeats = mounts != 1;
  m_verdicts.emplace(device, repeats);
  return repeats;
}

}  // namespace ombrix
