// SPDX-License-Identifier: MIT
#include "walk/descriptorcache.h"

#include <algorithm>
#include <sys/stat.h>

namespace ombrix {

void makeIdExact(Listing& listing, int fd) {
  struct stat st;
  if (listing.exactId || ::fstat(fd, &st) != 0) return;
  listing.id = FolderId{st.st_dev, st.st_ino};
  listing.exactId = true;
}

void DescriptorCache::keep(Node& node, Listing& listing, UniqueFd& fd) {
  // A little over the limit when threads race for the last places.
  if (m_kept.load(std::memory_order_relaxed) >= m_limit.load(std::memory_order_relaxed)) return;
  m_kept.fetch_add(1, std::memory_order_relaxed);
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  node.fd = std::make_shared<UniqueFd>(std::move(fd));
  shard.nodes.emplace_back(&node, &listing);
}

std::shared_ptr<UniqueFd> DescriptorCache::descriptorOf(Node& node) {
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  return node.fd;
}

void DescriptorCache::drop(Node& node) {
  Shard& shard = shardOf(node);
  std::lock_guard lock(shard.mutex);
  if (!node.fd) return;
  node.fd.reset();
  const auto it = std::find_if(shard.nodes.begin(), shard.nodes.end(), [&](const auto& e) { return e.first == &node; });
  if (it != shard.nodes.end()) {
    *it = shard.nodes.back();
    shard.nodes.pop_back();
  }
  m_kept.fetch_sub(1, std::memory_order_relaxed);
}

void DescriptorCache::shed() {
  for (Shard& shard : m_shards) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [node, listing] : shard.nodes) {
      makeIdExact(*listing, node->fd->get());
      node->fd.reset();
    }
    m_kept.fetch_sub(shard.nodes.size(), std::memory_order_relaxed);
    shard.nodes.clear();
  }
  m_limit.store(m_limit.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
}

}  // namespace ombrix
