// SPDX-License-Identifier: MIT
#include "binary/filesource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace ombrix {

ssize_t FdSource::readAt(void* buffer, size_t length, uint64_t offset) {
  if (offset > uint64_t(LLONG_MAX)) return 0;
  ssize_t n;
  do {
    n = pread(m_fd, buffer, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t MemorySource::readAt(void* buffer, size_t length, uint64_t offset) {
  if (offset >= m_data.size()) return 0;
  const size_t n = std::min<uint64_t>(length, m_data.size() - offset);
  std::memcpy(buffer, m_data.data() + offset, n);
  return static_cast<ssize_t>(n);
}

}  // namespace ombrix
