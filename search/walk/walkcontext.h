// SPDX-License-Identifier: MIT
// Inside the library: what every thread of one walk shares.
#pragma once

#include "match/entryfilter.h"
#include "records/uniquefd.h"
#include "walk/claimedfolders.h"
#include "walk/descriptorcache.h"
#include "walk/devicemounts.h"
#include "walk/walker.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace ombrix {

struct WalkContext {
  WalkContext(const WalkOptions& walkOptions, std::string root)
      : options(walkOptions),
        rootPath(std::move(root)),
        filter(filterOf(walkOptions, ownFilter)),
        fds(descriptorBudget()) {}

  // Descriptors the walk may keep open at once: most are left to the host,
  // which may run searches side by side.
  static size_t descriptorBudget() {
    struct rlimit limit;
    rlim_t soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) soft = limit.rlim_cur;
    return static_cast<size_t>(std::clamp<rlim_t>(soft / 8, 2, 256));
  }

  // The filter of the search, or else one of the pattern alone.
  static const EntryFilter& filterOf(const WalkOptions& options, std::optional<EntryFilter>& own) {
    if (options.filter) return *options.filter;
    own.emplace(*options.pattern, CSearchOptions(), options.includeSubfolders);
    return *own;
  }

  const WalkOptions& options;
  const std::string rootPath;
  std::optional<EntryFilter> ownFilter;
  // Decides for each entry whether it is a match and whether it is entered.
  const EntryFilter& filter;
  DeviceMounts mounts;
  ClaimedFolders claimed;  // folders of the devices that mounts says may repeat
  DescriptorCache fds;
  // The start folder, open for the whole walk: every other folder is opened
  // below it. Set before any helper starts.
  std::shared_ptr<UniqueFd> rootDescriptor;
  // Whether a slow listing may start more threads (for the disk, or the
  // prefetch): only then is each listing timed. Set before any reader is
  // made.
  bool timesListings = true;
};

}  // namespace ombrix
