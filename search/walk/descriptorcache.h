// SPDX-License-Identifier: MIT
// Inside the library: the folder descriptors a walk keeps open.
#pragma once

#include "records/uniquefd.h"
#include "walk/walknode.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ombrix {

// Descriptors kept open so that subfolders can be opened through their
// parent rather than by name. Bounded, and given up at once when the
// process runs out. A folder opened again once its descriptor is given up
// must prove to be the one listed, so its identity is made exact first:
// that is the one write to a published listing, and it happens before the
// descriptor is taken away under the same lock that hands it out, so that a
// thread that finds no descriptor sees the exact identity. Thread-safe.
class DescriptorCache {
 public:
  explicit DescriptorCache(size_t limit) : m_limit(limit) {}

  // Takes fd as node's descriptor, node being listed in listing, when
  // there is room; else leaves fd as it is.
  void keep(Node& node, Listing& listing, UniqueFd& fd);

  // node's descriptor, or null when none is kept.
  std::shared_ptr<UniqueFd> descriptorOf(Node& node);

  // Once every subfolder is open: the descriptor is needed no more.
  void drop(Node& node);

  // Gives up every descriptor kept, and keeps fewer from now on.
  void shed();

  // The most descriptors it keeps now.
  size_t limit() const { return m_limit.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kShards = 16;
  struct Shard {
    std::mutex mutex;
    std::vector<std::pair<Node*, Listing*>> nodes;
  };
  Shard& shardOf(const Node& node) { return m_shards[(reinterpret_cast<uintptr_t>(&node) >> 6) % kShards]; }

  Shard m_shards[kShards];
  std::atomic<size_t> m_kept{0};
  std::atomic<size_t> m_limit;
};

// Asks the open folder fd for its identity, for a listing that has only
// the one its parent's listing gave.
void makeIdExact(Listing& listing, int fd);

}  // namespace ombrix
