// SPDX-License-Identifier: MIT
#include "walk/claimedfolders.h"

#include <algorithm>
#include <utility>

namespace ombrix {

// Keeps each folder's state in hash tables split into shards, each under its own lock. The mixed
// hash modulo kShards picks the shard and its quotient the starting cell, so lookups and grow()
// must divide it alike. Cells are never emptied, so a probe may stop at the first empty one.
size_t ClaimedFolders::mixed(const FolderId& id) {
  const size_t hash = FolderIdHash()(id);
  return hash ^ (hash >> 29);
}

bool ClaimedFolders::claim(const FolderId& id) {
  const size_t hash = mixed(id);
  Shard& shard = shardOf(hash);
  std::lock_guard lock(shard.mutex);
  bool added = false;
  shard.slot(id, hash / kShards, &added);
  return added;
}

bool ClaimedFolders::deliver(const FolderId& id) {
  const size_t hash = mixed(id);
  Shard& shard = shardOf(hash);
  std::lock_guard lock(shard.mutex);
  // An id not seen before is entered as Claimed here, so a later claim() of it returns false.
  Slot* slot = shard.slot(id, hash / kShards, nullptr);
  if (slot->state == Slot::Delivered) return false;
  slot->state = Slot::Delivered;
  return true;
}

bool ClaimedFolders::delivered(const FolderId& id) {
  const size_t hash = mixed(id);
  Shard& shard = shardOf(hash);
  std::lock_guard lock(shard.mutex);
  const Slot* slot = shard.find(id, hash / kShards);
  return slot && slot->state == Slot::Delivered;
}

const ClaimedFolders::Slot* ClaimedFolders::Shard::find(const FolderId& id, size_t hash) const {
  // Without cells the mask would wrap to all ones and the probe would read out of bounds.
  if (cells.empty()) return nullptr;
  const size_t mask = cells.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (cells[i].state == Slot::Empty) return nullptr;
    if (cells[i].id == id) return &cells[i];
  }
}

ClaimedFolders::Slot* ClaimedFolders::Shard::slot(const FolderId& id, size_t hash, bool* added) {
  // Keeps an empty cell to end the loop: at 64 cells, used = 32 gives 66 > 64 and doubles them.
  // Growing invalidates slot pointers handed out before.
  if ((used + 1) * 2 > cells.size()) grow();
  const size_t mask = cells.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = cells[i];
    if (s.state != Slot::Empty && s.id == id) return &s;
    if (s.state == Slot::Empty) {
      s.id = id;
      s.state = Slot::Claimed;
      ++used;
      if (added) *added = true;
      return &s;
    }
  }
}

void ClaimedFolders::Shard::grow() {
  std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(std::max<size_t>(64, cells.size() * 2)));
  const size_t mask = cells.size() - 1;
  for (const Slot& s : old) {
    if (s.state == Slot::Empty) continue;
    // The ids are distinct, so any empty cell will do.
    size_t i = (mixed(s.id) / kShards) & mask;
    while (cells[i].state != Slot::Empty) i = (i + 1) & mask;
    cells[i] = s;
  }
}

}  // namespace ombrix
