// SPDX-License-Identifier: MIT
// Inside the library: the folders of a walk, as its threads share them.
#pragma once

#include "records/filelistcore.h"
#include "records/uniquefd.h"
#include "walk/folderid.h"

#include <ombrix/cexportlist.h>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ombrix {

struct Node;

// A listed folder's subfolders, in name order: made once, never resized, so
// that the nodes stay where they are while threads use them. Raises
// std::bad_alloc.
class Subfolders {
 public:
  Subfolders() = default;
  explicit Subfolders(size_t count);
  Subfolders(Subfolders&& other) noexcept;
  Subfolders& operator=(Subfolders&& other) noexcept;
  ~Subfolders() { clear(); }

  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  Node& operator[](size_t i) const;
  Node* begin() const { return m_nodes; }
  Node* end() const;

 private:
  void clear() noexcept;

  // Aligned here rather than by an aligned operator new, which takes
  // several times as long and never comes from the per-thread cache.
  void* m_block = nullptr;
  Node* m_nodes = nullptr;
  size_t m_count = 0;
};

// What listing a folder came to.
enum class Outcome : uint8_t {
  Listed,        // every entry read
  ListedInPart,  // some entries read, then error
  Failed,        // nothing read: error says why
  Skipped,       // not entered: no longer a folder, or not a local drive
  Duplicate,     // the same folder was claimed first through another path
};

// What listing a folder found. Written by the thread that lists the folder
// and read-only once the folder is published, but for what delivery frees
// and what DescriptorCache makes exact (see there).
struct Listing {
  Outcome outcome = Outcome::Failed;
  int error = 0;          // the system's error number, for Failed and ListedInPart
  bool tracked = false;   // on a device mounted more than once, so claimed by identity
  bool byHelper = false;  // made on a helper thread (RetiredMemory)
  // The device it is on; and its identity, which until exactId is set is
  // its device with the inode that its parent's listing gave (FolderReader).
  dev_t device = 0;
  FolderId id;
  bool exactId = true;
  std::string names;
  std::vector<MatchEntry> entries;
  std::string lines;
  // Its lines are left to the reader that listed it (FolderReader::Lines).
  bool linesAtDelivery = false;
  std::vector<std::shared_ptr<CExportList>> exports;  // by match, in a search for exports
  Subfolders children;
  size_t cost = 0;  // bytes charged to the read-ahead

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing();

  bool read() const { return outcome == Outcome::Listed || outcome == Outcome::ListedInPart; }
};

// One folder of the tree. Made by the listing of its parent, which owns it,
// listed by whichever thread claims it first, and delivered by the walk's
// own thread, which frees its listing, and with it the nodes below it, once
// everything below it is delivered. So a node outlives its children, and
// their parent pointers stay valid.
//
// Its state only moves forward, Unclaimed, Claimed, Listed, but for one
// step back: a helper that cannot list a claimed node for want of
// descriptors or memory returns it unclaimed (Scheduler::giveBack()).
struct alignas(64) Node {
  enum State : uint8_t { Unclaimed, Claimed, Listed };

  // Immutable once the node is made, and read by every thread: to order
  // nodes in the ready set, and to build the paths of the folders below.
  // One cache line, which none of the writes below shares, so that it
  // stays in every reader's cache while other threads list and claim the
  // nodes beside it.
  Node* parent = nullptr;
  std::string name;  // bytes, as the parent lists it
  uint64_t serial = 0;
  uint64_t hash = 0;  // pathHash of the folder's full path
  uint32_t depth = 0;
  uint32_t index = 0;  // among its parent's subfolders: with its parent's, its place in walk order

  // Written while the walk goes on, by whoever claims and lists the node,
  // and by the listers of its subfolders.
  //
  // Set by the thread that lists the node before it becomes Listed; a null
  // listing once Listed stands for a folder that could not be listed for
  // want of memory.
  std::unique_ptr<Listing> listing;
  uint64_t inode = 0;  // as the parent lists it: read by the node's lister alone
  // Its subfolders not yet opened, and its descriptor while DescriptorCache
  // keeps it for them: whether it is kept and lent (see there).
  std::atomic<uint64_t> descriptorUse{0};
  int keptFd = -1;
  std::atomic<State> state{Unclaimed};
  // Its parent's count of children to open has been lowered for it.
  bool opened = false;
  // A helper gave it back (Unclaimed again), after it may have claimed the
  // folder's identity: whoever lists it next lists it even so.
  bool givenBack = false;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  bool claim() {
    State expected = Unclaimed;
    return state.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel);
  }
  bool listed() const { return state.load() == Listed; }
};

// The line read by every thread, and the one written, each a cache line.
static_assert(alignof(Node) == 64 && sizeof(Node) == 128);

inline Node& Subfolders::operator[](size_t i) const { return m_nodes[i]; }
inline Node* Subfolders::end() const { return m_nodes + m_count; }

// Whether a comes before b in walk order: depth first, each folder's
// subfolders in name order. Neither may be an ancestor of the other.
bool comesBefore(const Node* a, const Node* b);

}  // namespace ombrix
