// SPDX-License-Identifier: MIT
#include "binary/filesource.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace ombrix {

// Reads return the bytes present from an offset on, perhaps fewer than asked for, and a count of 0
// past the end. A failed pread gives its errno, except that an interrupted one is repeated.
ReadResult FdSource::readAt(void* buffer, size_t length, uint64_t offset) {
  if (offset > uint64_t(LLONG_MAX)) return {};
  for (;;) {
    const ssize_t n = pread(m_fd, buffer, length, static_cast<off_t>(offset));
    if (n >= 0) return ReadResult{static_cast<size_t>(n)};
    if (errno != EINTR) return ReadResult{0, errno};
  }
}

ReadResult MemorySource::readAt(void* buffer, size_t length, uint64_t offset) {
  if (offset >= m_data.size()) return {};
  // The check above keeps this subtraction from wrapping.
  const size_t n = std::min<uint64_t>(length, m_data.size() - offset);
  std::memcpy(buffer, m_data.data() + offset, n);
  return ReadResult{n};
}

}  // namespace ombrix
