// SPDX-License-Identifier: MIT
// Sets the process-wide limit of pinned descriptors for one scope.
#pragma once

#include "records/pinnedentry_testing.h"

namespace ombrix::test {

class PinLimit {
 public:
  explicit PinLimit(int limit) : m_previous(pinnedEntryLimit()) { setPinnedEntryLimit(limit); }
  ~PinLimit() { setPinnedEntryLimit(m_previous); }
  PinLimit(const PinLimit&) = delete;
  PinLimit& operator=(const PinLimit&) = delete;

 private:
  int m_previous;
};

}  // namespace ombrix::test
