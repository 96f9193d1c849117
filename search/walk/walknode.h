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
using NodePtr = std::shared_ptr<Node>;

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
  int error = 0;         // the system's error number, for Failed and ListedInPart
  bool tracked = false;  // on a device mounted more than once, so claimed by identity
  // The device it is on; and its identity, which until exactId is set is
  // its device with the inode that its parent's listing gave (FolderReader).
  dev_t device = 0;
  FolderId id;
  bool exactId = true;
  std::string names;
  std::vector<MatchEntry> entries;
  std::string lines;
  std::vector<std::shared_ptr<CExportList>> exports;  // by match, in a search for exports
  std::vector<NodePtr> children;                      // subfolders, in name order
  size_t cost = 0;                                    // bytes charged to the read-ahead

  bool read() const { return outcome == Outcome::Listed || outcome == Outcome::ListedInPart; }
};

// One folder of the tree. Made by the listing of its parent, listed by
// whichever thread claims it first, delivered by the walk's own thread and
// freed once everything below it is delivered. A node outlives its
// children, so their parent pointers stay valid.
//
// Its state only moves forward, Unclaimed, Claimed, Listed, but for one
// step back: a helper that cannot list a claimed node for want of
// descriptors or memory returns it unclaimed (Scheduler::giveBack()).
struct Node {
  enum State : uint8_t { Unclaimed, Claimed, Listed };

  // Immutable once the node is made.
  Node* parent = nullptr;
  std::string name;    // bytes, as the parent lists it
  uint64_t inode = 0;  // as the parent lists it
  uint32_t depth = 0;
  uint32_t index = 0;  // among its parent's subfolders: with its parent's, its place in walk order
  uint64_t serial = 0;
  uint64_t hash = 0;  // pathHash of the folder's full path

  std::atomic<State> state{Unclaimed};
  // Set by the thread that lists the node before it becomes Listed; a null
  // listing once Listed stands for a folder that could not be listed for
  // want of memory.
  std::unique_ptr<Listing> listing;
  // Its parent's count of children to open has been lowered for it.
  bool opened = false;
  // A helper gave it back (Unclaimed again), after it may have claimed the
  // folder's identity: whoever lists it next lists it even so.
  bool givenBack = false;
  // Kept by DescriptorCache, under its lock, while children remain to be
  // opened through it.
  std::shared_ptr<UniqueFd> fd;
  std::atomic<uint32_t> unopened{0};

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();

  bool claim() {
    State expected = Unclaimed;
    return state.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel);
  }
  bool listed() const { return state.load() == Listed; }
};

// Whether a comes before b in walk order: depth first, each folder's
// subfolders in name order. Neither may be an ancestor of the other.
bool comesBefore(const Node* a, const Node* b);

}  // namespace ombrix
