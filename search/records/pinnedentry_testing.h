// SPDX-License-Identifier: MIT
// For tests only: how many descriptors pinned entries may keep.
#pragma once

namespace ombrix {

// The most descriptors PinnedEntry objects may keep open at once,
// process-wide (PinnedEntry::kDefaultLimit unless set). Lowering it below
// what is kept closes nothing: later keep() calls fail until enough entries
// have closed.
void setPinnedEntryLimit(int limit);
int pinnedEntryLimit();

}  // namespace ombrix
