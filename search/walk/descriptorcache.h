// SPDX-License-Identifier: MIT
// Inside the library: the folder descriptors a walk keeps open.
#pragma once

#include "records/uniquefd.h"
#include "walk/walknode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ombrix {

// Descriptors kept open so that subfolders can be opened through their
// parent rather than by name. Bounded, and given up at once when the
// process runs out. Thread-safe.
//
// A folder's descriptor is lent to each thread that opens one of its
// subfolders, and it stays open while it is lent. It is closed once the
// last subfolder is open and nothing is lent, or, when it is given up
// (shed()), once nothing is lent. All of that lives in one word of the
// node (Node::descriptorUse), the one its subfolders' listers write anyway
// to count themselves open, so lending costs no lock and no line of memory
// that every thread shares: a lock and a shared count for each folder were
// a good part of what a walk on two CPUs spent beyond one thread's work.
//
// A folder opened again once its descriptor is given up must prove to be
// the one listed, so its identity is made exact first: that is the one
// write to a published listing, and it happens before the descriptor is
// marked given up, so that a thread that finds it given up sees the exact
// identity.
class DescriptorCache {
 public:
  // A kept descriptor lent to the calling thread; it goes back when the
  // Lent does, or with childOpened(). Empty when none was lent.
  class Lent {
   public:
    Lent() = default;
    Lent(Lent&& other) noexcept;
    Lent& operator=(Lent&& other) noexcept;
    ~Lent() { giveBack(); }

    explicit operator bool() const { return m_node != nullptr; }
    int get() const { return m_fd; }
    void giveBack();

   private:
    friend class DescriptorCache;
    Lent(DescriptorCache* cache, Node* node, int fd) : m_cache(cache), m_node(node), m_fd(fd) {}
    DescriptorCache* m_cache = nullptr;
    Node* m_node = nullptr;
    int m_fd = -1;
  };

  explicit DescriptorCache(size_t limit) : m_limit(limit) {}
  // Closes what is still kept.
  ~DescriptorCache() = default;
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;

  // node, listed in listing, has listing.children to open: takes fd as
  // their parent's descriptor when there is room, else leaves fd as it is.
  // Before node is published.
  void keep(Node& node, Listing& listing, UniqueFd& fd);

  // node's descriptor, lent until given back; empty when none is kept.
  Lent lend(Node& node);

  // child, a subfolder of a node that keep() was told of, is open, or will
  // never be: once for each child. With lent, what its parent lent for it
  // goes back in the same step.
  void childOpened(Node& child, Lent* lent = nullptr);

  // Nothing below node opens through it any more, whatever its count says.
  void drop(Node& node);

  // Gives up every descriptor kept, and keeps fewer from now on. What is
  // lent closes once it comes back.
  void shed();

  // The most descriptors it keeps now.
  size_t limit() const { return m_limit.load(std::memory_order_relaxed); }

 private:
  // Node::descriptorUse: the subfolders not yet open, the lends out, and
  // the descriptor's state.
  static constexpr uint64_t kUnopened = (uint64_t{1} << 32) - 1;
  static constexpr uint64_t kOneLent = uint64_t{1} << 32;
  static constexpr uint64_t kLent = ((uint64_t{1} << 24) - 1) << 32;
  static constexpr uint64_t kKept = uint64_t{1} << 61;     // node.keptFd is open
  static constexpr uint64_t kGivenUp = uint64_t{1} << 62;  // lent no more
  static constexpr uint64_t kClosed = uint64_t{1} << 63;   // closed, or being closed
  static bool closable(uint64_t use) {
    return (use & (kKept | kClosed)) == kKept && (use & kLent) == 0 && ((use & kUnopened) == 0 || (use & kGivenUp));
  }

  struct Kept {
    Node* node;
    Listing* listing;
    UniqueFd fd;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Kept> kept;
  };
  Shard& shardOf(const Node& node) { return m_shards[(reinterpret_cast<uintptr_t>(&node) >> 7) % kShards]; }

  // Lowers node's word by by; closes its descriptor when that left it
  // closable.
  void lower(Node& node, uint64_t by);
  // Closes node's descriptor, use having been seen closable, unless
  // another thread does; shard's lock held when locked.
  void closeOnce(Node& node, uint64_t use, bool locked);
  // Takes node's entry out of shard, whose lock is held: its descriptor,
  // for the caller to close.
  UniqueFd take(Shard& shard, const Node& node);

  static constexpr size_t kShards = 16;
  Shard m_shards[kShards];
  std::atomic<size_t> m_kept{0};
  std::atomic<size_t> m_limit;
};

// Asks the open folder fd for its identity, for a listing that has only
// the one its parent's listing gave.
void makeIdExact(Listing& listing, int fd);

}  // namespace ombrix
