// SPDX-License-Identifier: MIT
#include "walk/retiredmemory.h"

#include <new>
#include <utility>

namespace ombrix {

namespace {

// Small enough that what the helpers free mostly fits their allocator's
// per-thread cache, large enough that handing off costs one lock for many
// folders.
constexpr size_t kBatch = 16;

}  // namespace

void RetiredMemory::Batch::clear() {
  listings.clear();
  strings.clear();
  entries.clear();
}

void RetiredMemory::retire(std::unique_ptr<Listing> listing) {
  if (!listing) return;
  if (!m_helpers || !listing->byHelper) return;
  try {
    m_gathering.listings.push_back(std::move(listing));
  } catch (const std::bad_alloc&) {
    return;  // freed here as it goes
  }
  added();
}

void RetiredMemory::retireMatches(Listing& listing) {
  std::string names = std::move(listing.names), lines = std::move(listing.lines);
  std::vector<MatchEntry> entries = std::move(listing.entries);
  if (!m_helpers || !listing.byHelper) return;
  try {
    if (names.capacity() > 0) m_gathering.strings.push_back(std::move(names));
    if (lines.capacity() > 0) m_gathering.strings.push_back(std::move(lines));
    if (entries.capacity() > 0) m_gathering.entries.push_back(std::move(entries));
  } catch (const std::bad_alloc&) {
    return;
  }
  added();
}

void RetiredMemory::added() {
  if (m_gathering.size() < kBatch) return;
  {
    std::lock_guard lock(m_mutex);
    if (m_handedOff.size() == 0) {
      // The empty vectors come back for the next batch.
      std::swap(m_handedOff, m_gathering);
      m_waiting.store(true, std::memory_order_relaxed);
      return;
    }
  }
  m_gathering.clear();
}

void RetiredMemory::freeWaiting() {
  Batch batch;
  {
    std::lock_guard lock(m_mutex);
    m_waiting.store(false, std::memory_order_relaxed);
    std::swap(batch, m_handedOff);
  }
  // Freed here, outside the lock, as batch goes.
}

}  // namespace ombrix
