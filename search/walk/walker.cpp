// SPDX-License-Identifier: MIT
#include "walk/walker.h"

#include "walk/delivery.h"
#include "walk/scheduler.h"
#include "walk/usablecpus.h"
#include "walk/walkcontext.h"

#include <algorithm>

namespace ombrix {

namespace {

// Past this many helpers the walks measured gained nothing more: the kernel
// serialises much of what listing folders of one filesystem needs.
constexpr unsigned kMaxHelpers = 8;

}  // namespace

void walkTree(UniqueFd start, std::string startPath, const WalkOptions& options, WalkSink& sink) {
  WalkContext walk(options, std::move(startPath));
  // Every listing thread may hold a few descriptors at once, so a low limit
  // on them allows fewer threads.
  const unsigned helpers = options.includeSubfolders ? options.helpers : 0;
  Scheduler scheduler(walk, std::min<unsigned>(helpers, static_cast<unsigned>(walk.fds.limit())),
                      options.readAheadBytes);
  // The helpers stop before any node goes: they may be listing below one.
  Delivery delivery(walk, scheduler, sink);
  try {
    delivery.run(std::move(start));
  } catch (...) {
    scheduler.stop();
    throw;
  }
  scheduler.stop();
}

unsigned walkHelperThreads() {
  const unsigned cpus = usableCpus();
  return cpus < 2 ? 0 : std::min(cpus - 1, kMaxHelpers);
}

}  // namespace ombrix
