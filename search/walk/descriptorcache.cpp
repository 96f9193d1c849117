// SPDX-License-Identifier: MIT
#include "walk/descriptorcache.h"

#include <algorithm>
#include <new>
#include <sys/stat.h>

namespace ombrix {

void makeIdExact(Listing& listing, int fd) {
  struct stat st;
  if (listing.exactId || ::fstat(fd, &st) != 0) return;
  listing.id = FolderId{st.st_dev, st.st_ino};
  listing.exactId = true;
}

DescriptorCache::Kept* DescriptorCache::Shard::find(const Node& node) {
  const auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.node == &node; });
  return it == kept.end() ? nullptr : &*it;
}

void DescriptorCache::keep(Node& node, Listing& listing, UniqueFd& fd) {
  // A little over the limit when threads race for the last places.
  if (m_kept.load(std::memory_order_relaxed) >= m_limit.load(std::memory_order_relaxed)) return;
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  // Out of memory, the descriptor is closed as if it had not been kept.
  shard.kept.push_back(Kept{&node, &listing, std::make_shared<UniqueFd>(std::move(fd))});
  node.kept.store(true, std::memory_order_relaxed);
  m_kept.fetch_add(1, std::memory_order_relaxed);
}

std::shared_ptr<UniqueFd> DescriptorCache::descriptorOf(const Node& node) {
  // Acquire: a caller that finds none then reads the identity that shed()
  // made exact before it gave the descriptor up.
  if (!node.kept.load(std::memory_order_acquire)) return nullptr;
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  const Kept* kept = shard.find(node);
  return kept ? kept->fd : nullptr;
}

void DescriptorCache::drop(Node& node) {
  // Acquire: a caller that finds none may free the node and its listing
  // next, which shed() wrote to on another thread before it let go.
  if (!node.kept.load(std::memory_order_acquire)) return;
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  Kept* kept = shard.find(node);
  if (!kept) return;
  *kept = std::move(shard.kept.back());
  shard.kept.pop_back();
  node.kept.store(false, std::memory_order_relaxed);
  m_kept.fetch_sub(1, std::memory_order_relaxed);
}

void DescriptorCache::shed() {
  for (Shard& shard : m_shards) {
    std::lock_guard lock(shard.mutex);
    for (const Kept& kept : shard.kept) {
      makeIdExact(*kept.listing, kept.fd->get());
      kept.node->kept.store(false, std::memory_order_release);
    }
    m_kept.fetch_sub(shard.kept.size(), std::memory_order_relaxed);
    shard.kept.clear();
  }
  m_limit.store(m_limit.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
}

}  // namespace ombrix
