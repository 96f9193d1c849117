// SPDX-License-Identifier: MIT
#include "walk/indexedsubtree.h"

#include "walk/indexedsubtree_testing.h"

#include <atomic>

namespace ombrix {

namespace {

// A unit is bounded so that threads share a tree evenly, and the read-ahead
// budget and a stop are never far away: a few hundred folders at a few
// microseconds each.
constexpr size_t kUnitFolders = 256;
constexpr size_t kUnitBytes = size_t{256} << 10;

std::atomic<size_t> g_unitFolders{kUnitFolders};

}  // namespace

void setUnitFolders(size_t folders) { g_unitFolders.store(folders == 0 ? kUnitFolders : folders); }

bool IndexedSubtree::list(FolderReader& reader, Node& node, bool force, bool everyFolder,
                          const std::function<bool()>& goOn) {
  m_folders.clear();
  m_open.clear();
  const size_t most = g_unitFolders.load(std::memory_order_relaxed);
  std::unique_ptr<Listing> listing = reader.list(node, force);
  m_waited = reader.waitedForTheDisk();
  if (!listing && reader.mayGiveUp()) return false;
  const bool deeper = listing && (everyFolder || reader.tookFromIndex()) && !listing->children.empty();
  size_t bytes = listing ? listing->cost : 0;
  node.listing = std::move(listing);
  m_folders.push_back(UnitFolder{&node, 0});
  if (deeper) m_open.push_back(0);
  while (!m_open.empty() && m_folders.size() < most && bytes < kUnitBytes) {
    const size_t parentAt = m_open.back();
    Subfolders& children = m_folders[parentAt].node->listing->children;
    if (m_folders[parentAt].unclaimed == children.size()) {
      m_open.pop_back();
      continue;
    }
    if (!goOn()) break;
    Node& child = children[m_folders[parentAt].unclaimed];
    // Nobody else reaches it before its parent is published.
    if (!child.claim()) break;
    std::unique_ptr<Listing> childListing = reader.list(child);
    m_waited = m_waited || reader.waitedForTheDisk();
    if (!childListing) {
      // Whoever lists it next lists it even if its identity was claimed.
      child.givenBack = true;
      child.state.store(Node::Unclaimed);
      break;
    }
    const bool childDeeper = (everyFolder || reader.tookFromIndex()) && !childListing->children.empty();
    bytes += childListing->cost;
    child.listing = std::move(childListing);
    ++m_folders[parentAt].unclaimed;
    m_folders.push_back(UnitFolder{&child, 0});
    if (childDeeper) m_open.push_back(m_folders.size() - 1);
  }
  return true;
}

}  // namespace ombrix
