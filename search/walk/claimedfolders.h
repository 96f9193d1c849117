// SPDX-License-Identifier: MIT
// Inside the library: the folders a walk has claimed by identity.
#pragma once

#include "walk/folderid.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ombrix {

// The folders claimed for listing, by identity, so that a folder reached
// twice (a bind mount, a mount loop) is listed once, and whether the walk
// has delivered it, so that it is delivered once: where it comes first in
// walk order. Thread-safe.
class ClaimedFolders {
 public:
  // False when id was claimed before.
  bool claim(const FolderId& id);
  // Marks id delivered (claiming it first if need be); false when it was
  // delivered already.
  bool deliver(const FolderId& id);
  bool delivered(const FolderId& id);

 private:
  static constexpr size_t kShards = 32;
  // Open addressing in a flat table: a walk asks for every folder two or
  // three times, and a node-based map made that the walk's largest cost
  // outside the kernel.
  struct Slot {
    enum State : uint8_t { Empty, Claimed, Delivered };
    FolderId id;
    State state = Empty;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Slot> cells;  // a power of two long, at most half full
    size_t used = 0;

    const Slot* find(const FolderId& id, size_t hash) const;
    // id's slot, claimed when it was not there; *added says which.
    Slot* slot(const FolderId& id, size_t hash, bool* added);
    void grow();
  };
  static size_t mixed(const FolderId& id);
  Shard& shardOf(size_t hash) { return m_shards[hash % kShards]; }

  Shard m_shards[kShards];
};

}  // namespace ombrix
