// SPDX-License-Identifier: MIT
#include "records/uniquefd.h"

#include <unistd.h>

namespace ombrix {

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

}  // namespace ombrix
