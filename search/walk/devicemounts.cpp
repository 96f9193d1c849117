// SPDX-License-Identifier: MIT
#include "walk/devicemounts.h"

#include "walk/localdrives.h"

namespace ombrix {

// Answers questions about a device from a mount table, remembering verdicts per device under one
// mutex, so a remembered answer outlasts later mount changes.
DeviceMounts::DeviceMounts() : m_table(MountTable::system()) {}

const MountTable& DeviceMounts::tableFor(dev_t device) {
  // Replaces the table in place, so callers hold m_mutex.
  if (m_table.mounts(device) == 0) m_table = MountTable::system();
  return m_table;
}

bool DeviceMounts::mayRepeat(dev_t device) {
  std::lock_guard lock(m_mutex);
  if (const auto it = m_repeats.find(device); it != m_repeats.end()) return it->second;
  // Zero mounts, even after a fresh read, also counts as may repeat.
  const bool repeats = tableFor(device).mounts(device) != 1;
  m_repeats.emplace(device, repeats);
  return repeats;
}

bool DeviceMounts::isLocalDrive(dev_t device, int fd) {
  std::lock_guard lock(m_mutex);
  if (const auto it = m_local.find(device); it != m_local.end()) return it->second;
  std::optional<bool> verdict = tableFor(device).verdict(device);
  if (!verdict) {
    // Not remembered, so a later call with a descriptor can still decide.
    if (fd < 0) return true;
    verdict = isLocalFilesystem(fd);
  }
  m_local.emplace(device, *verdict);
  return *verdict;
}

}  // namespace ombrix
