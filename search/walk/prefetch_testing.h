// SPDX-License-Identifier: MIT
// For tests only: what the prefetch beside a walk did, and seams to watch
// and drive it.
#pragma once

#include "walk/folderlisting_testing.h"

#include <cstddef>

namespace ombrix {

struct PrefetchOfLastWalk {
  unsigned threads = 0;  // started; 0 when it never started
  size_t folders = 0;    // read to their end, or until it stopped
  size_t peakBytes = 0;  // the most its stack of paths held at once
  size_t dropped = 0;    // folders found but not read: no room, or not opened
};
PrefetchOfLastWalk prefetchOfLastWalk();

// From now on a walk that may read ahead for the disk does so at the first
// folder a helper lists, with a stack of budget bytes and, unless threads
// is 0, at most that many threads; a budget of 0 restores the usual start,
// budget and threads. Set it only while no search runs.
void forcePrefetch(size_t budget, unsigned threads = 0);
// Reads folder entries for the prefetch, as setDirentReader() does for the
// walk; nullptr restores getdents64.
void setPrefetchDirentReader(DirentReader reader);
// Called with each folder's path below the start folder once the prefetch
// has opened it, on the prefetch's threads; nullptr for none.
using PrefetchWatcher = void (*)(const char* path);
void setPrefetchWatcher(PrefetchWatcher watcher);
// Prefetch threads running now, in every walk.
unsigned prefetchThreadsAlive();

}  // namespace ombrix
