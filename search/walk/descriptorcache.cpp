// SPDX-License-Identifier: MIT
#include "walk/descriptorcache.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <sys/stat.h>
#include <utility>

namespace ombrix {

void makeIdExact(Listing& listing, int fd) {
  struct stat st;
  if (listing.exactId || ::fstat(fd, &st) != 0) return;
  listing.id = FolderId{st.st_dev, st.st_ino};
  listing.exactId = true;
}

DescriptorCache::Lent::Lent(Lent&& other) noexcept
    : m_cache(std::exchange(other.m_cache, nullptr)),
      m_node(std::exchange(other.m_node, nullptr)),
      m_fd(std::exchange(other.m_fd, -1)) {}

DescriptorCache::Lent& DescriptorCache::Lent::operator=(Lent&& other) noexcept {
  if (this == &other) return *this;
  giveBack();
  m_cache = std::exchange(other.m_cache, nullptr);
  m_node = std::exchange(other.m_node, nullptr);
  m_fd = std::exchange(other.m_fd, -1);
  return *this;
}

void DescriptorCache::Lent::giveBack() {
  if (!m_node) return;
  m_fd = -1;
  m_cache->lower(*std::exchange(m_node, nullptr), kOneLent);
}

void DescriptorCache::keep(Node& node, Listing& listing, UniqueFd& fd) {
  const uint64_t count = listing.children.size();
  assert(count > 0 && count <= kUnopened);
  // A little over the limit when threads race for the last places.
  if (fd.valid() && m_kept.load(std::memory_order_relaxed) < m_limit.load(std::memory_order_relaxed)) {
    Shard& shard = shardOf(node);
    try {
      std::lock_guard lock(shard.mutex);
      shard.kept.push_back(Kept{&node, &listing, UniqueFd()});
      shard.kept.back().fd = std::move(fd);
      node.keptFd = shard.kept.back().fd.get();
      m_kept.fetch_add(1, std::memory_order_relaxed);
      // Published with the node, before any thread lends it.
      node.descriptorUse.store(count | kKept, std::memory_order_relaxed);
      return;
    } catch (const std::bad_alloc&) {
      // Not kept: the caller closes it.
    }
  }
  node.descriptorUse.store(count, std::memory_order_relaxed);
}

DescriptorCache::Lent DescriptorCache::lend(Node& node) {
  // Counted lent first: from then on nobody closes it, and one that was
  // closed or given up meanwhile shows in what the count held.
  const uint64_t use = node.descriptorUse.fetch_add(kOneLent, std::memory_order_acq_rel);
  if ((use & (kKept | kGivenUp | kClosed)) == kKept) return Lent(this, &node, node.keptFd);
  lower(node, kOneLent);
  return Lent();
}

void DescriptorCache::childOpened(Node& child, Lent* lent) {
  Node& parent = *child.parent;
  uint64_t by = 1;
  if (lent && lent->m_node == &parent) {
    lent->m_node = nullptr;
    lent->m_fd = -1;
    by += kOneLent;
  } else if (lent) {
    lent->giveBack();
  }
  lower(parent, by);
}

void DescriptorCache::drop(Node& node) {
  // Acquire: a caller that finds it closed may free the node and its
  // listing next, which shed() wrote to on another thread before.
  if ((node.descriptorUse.load(std::memory_order_acquire) & (kKept | kClosed)) != kKept) return;
  const uint64_t use = node.descriptorUse.fetch_or(kGivenUp, std::memory_order_acq_rel) | kGivenUp;
  if (closable(use)) closeOnce(node, use, /*locked=*/false);
}

void DescriptorCache::shed() {
  for (Shard& shard : m_shards) {
    std::lock_guard lock(shard.mutex);
    // Backwards, since closing one moves the last into its place.
    for (size_t i = shard.kept.size(); i-- > 0;) {
      Kept& kept = shard.kept[i];
      makeIdExact(*kept.listing, kept.fd.get());
      Node& node = *kept.node;
      const uint64_t use = node.descriptorUse.fetch_or(kGivenUp, std::memory_order_acq_rel) | kGivenUp;
      if (closable(use)) closeOnce(node, use, /*locked=*/true);
    }
  }
  m_limit.store(m_limit.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
}

void DescriptorCache::lower(Node& node, uint64_t by) {
  const uint64_t before = node.descriptorUse.fetch_sub(by, std::memory_order_acq_rel);
  assert((before & kUnopened) >= (by & kUnopened) && (before & kLent) >= (by & kLent));
  const uint64_t use = before - by;
  if (closable(use)) closeOnce(node, use, /*locked=*/false);
}

void DescriptorCache::closeOnce(Node& node, uint64_t use, bool locked) {
  // Whoever marks it closed while nothing is lent closes it; a thread that
  // counts itself lent after that sees the mark, and gives it back unused.
  while (!node.descriptorUse.compare_exchange_weak(use, use | kClosed, std::memory_order_acq_rel))
    if (!closable(use)) return;
  Shard& shard = shardOf(node);
  UniqueFd closing;
  if (locked) {
    closing = take(shard, node);
    return;
  }
  std::lock_guard lock(shard.mutex);
  closing = take(shard, node);
}

UniqueFd DescriptorCache::take(Shard& shard, const Node& node) {
  const auto it = std::find_if(shard.kept.begin(), shard.kept.end(), [&](const Kept& k) { return k.node == &node; });
  assert(it != shard.kept.end());
  if (it == shard.kept.end()) return UniqueFd();
  UniqueFd fd = std::move(it->fd);
  *it = std::move(shard.kept.back());
  shard.kept.pop_back();
  m_kept.fetch_sub(1, std::memory_order_relaxed);
  return fd;
}

}  // namespace ombrix
