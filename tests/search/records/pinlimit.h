// SPDX-License-Identifier: MIT
// Sets the process-wide limit of pinned descriptors for one scope.
#pragma once

#include "records/pinnedentry.h"

namespace ombrix::test {

class PinLimit {
 public:
  explicit PinLimit(int limit) : m_previous(PinnedEntry::limit()) { PinnedEntry::setLimit(limit); }
  ~PinLimit() { PinnedEntry::setLimit(m_previous); }
  PinLimit(const PinLimit&) = delete;
  PinLimit& operator=(const PinLimit&) = delete;

 private:
  int m_previous;
};

}  // namespace ombrix::test
