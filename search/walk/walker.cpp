// SPDX-License-Identifier: MIT
#include "walk/walker.h"

#include "walk/addressspace.h"
#include "walk/delivery.h"
#include "walk/prefetch.h"
#include "walk/scheduler.h"
#include "walk/usablecpus.h"
#include "walk/walkcontext.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace ombrix {

namespace {

// Past this many helpers the walks measured gained nothing more from a warm
// cache: the kernel serialises much of what listing folders of one
// filesystem needs.
constexpr unsigned kMaxHelpers = 8;

// From a cold cache, threads mostly wait for reads, and more threads keep
// more reads in flight: a plain parallel walk of a 1,000,000-file tree took
// 1.03 s with 15 threads, 0.76 s with 32 and 0.67 s with 64.
constexpr unsigned kMostHelpersForTheDisk = 63;

// Threads reading the tree beside a walk from a cold cache, and the bytes
// of paths their stack may hold, some 50 a folder. From a cold cache, on a
// tree of 1,000,000 files, 16 threads gained little, 64 a sixth and 128 a
// quarter of the walk's time: as many reads in flight as the plain
// parallel walks that the disk serves fastest.
constexpr unsigned kPrefetchThreads = 128;
constexpr size_t kPrefetchBudget = size_t{4} << 20;

// Under a limit on the address space, each listing thread is given the room
// glibc reserves for a thread's malloc arena, 64 MiB. With less, what the
// helpers read ahead and their stacks and buffers took the room the caller
// needs for its results, and a search with 8 MB to spare failed for want of
// memory where one thread alone lists everything.
constexpr size_t kRoomPerThread = size_t{64} << 20;

unsigned threadsTheAddressSpaceAllows() {
  const size_t left = addressSpaceLeft();
  return left == SIZE_MAX ? UINT_MAX : static_cast<unsigned>(std::min<size_t>(left / kRoomPerThread, UINT_MAX));
}

}  // namespace

void walkTree(UniqueFd start, std::string startPath, const WalkOptions& options, WalkSink& sink) {
  WalkContext walk(options, std::move(startPath));
  // Every listing thread may hold a few descriptors at once, so a low limit
  // on them allows fewer threads; so does a low limit on the address space.
  const unsigned threads = std::min(static_cast<unsigned>(walk.fds.limit()), threadsTheAddressSpaceAllows());
  const unsigned helpers = options.includeSubfolders ? std::min(options.helpers, threads) : 0;
  const unsigned mostHelpers = options.includeSubfolders ? std::min(options.mostHelpers, threads) : 0;
  // Only where more threads may start for the disk: a walk told how many
  // threads to use gets those alone. Nor with an index, which spares the
  // walk reading most folders at all. Each reading thread holds one
  // descriptor, so it may hold as many as the walk keeps, and no more.
  const bool mayPrefetch = mostHelpers > helpers && !options.index && walk.filter.entersEveryFolder();
  const unsigned prefetchThreads = mayPrefetch ? std::min(kPrefetchThreads, threads) : 0;
  // Timing a listing costs two reads of the clock for each folder, for
  // nothing where no more threads can start.
  walk.timesListings = mostHelpers > helpers;
  // Stopped after the scheduler, whose helpers tell it when to start.
  Prefetch prefetch(walk, prefetchThreads, kPrefetchBudget);
  Scheduler scheduler(walk, helpers, mostHelpers, options.readAheadBytes);
  if (prefetchThreads > 0) scheduler.setPrefetch(&prefetch);
  // The helpers stop before any node goes: they may be listing below one.
  Delivery delivery(walk, scheduler, sink);
  try {
    delivery.run(std::move(start));
  } catch (...) {
    scheduler.stop();
    prefetch.stop();
    throw;
  }
  scheduler.stop();
  prefetch.stop();
}

unsigned walkDiskHelperThreads() { return kMostHelpersForTheDisk; }

unsigned walkPrefetchThreads() { return kPrefetchThreads; }

unsigned walkHelperThreads() {
  const unsigned cpus = usableCpus();
  return cpus < 2 ? 0 : std::min(cpus - 1, kMaxHelpers);
}

}  // namespace ombrix
