// SPDX-License-Identifier: MIT
// Inside the library: the memory of delivered folders, freed by a helper.
#pragma once

#include "walk/walknode.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ombrix {

// A helper allocates the listings it makes, and the walk's own thread is
// done with them once it has delivered them. Freed there, the memory went
// to that thread's allocator, and every allocation of the helper's missed
// its own per-thread cache: in a walk of small folders on two CPUs, a good
// part of the helpers' time. So the walk's own thread gathers what helpers
// made into small batches, and hands each to the helpers to free, where
// the next listings take the memory back at once. At most one batch waits
// for the helpers; while one does, the walk's own thread frees the next
// itself, so that little memory waits.
//
// retire() only on the walk's own thread; freeHandedOff() on any helper.
class RetiredMemory {
 public:
  // helpers: whether the walk has helpers; without, everything is freed
  // at once.
  explicit RetiredMemory(bool helpers) : m_helpers(helpers) {}

  // Done with listing: freed now, or later by a helper when a helper made
  // it.
  void retire(std::unique_ptr<Listing> listing);
  // Done with listing's matches (names, entries, lines), which are emptied;
  // its subfolders are still needed.
  void retireMatches(Listing& listing);

  // For a helper: frees the batch handed off, if one waits.
  void freeHandedOff() {
    if (m_waiting.load(std::memory_order_relaxed)) freeWaiting();
  }

 private:
  struct Batch {
    std::vector<std::unique_ptr<Listing>> listings;
    std::vector<std::string> strings;
    std::vector<std::vector<MatchEntry>> entries;
    size_t size() const { return listings.size() + strings.size() + entries.size(); }
    void clear();
  };
  void added();
  void freeWaiting();

  const bool m_helpers;
  Batch m_gathering;  // the walk's own thread's
  std::mutex m_mutex;
  Batch m_handedOff;  // under m_mutex
  alignas(64) std::atomic<bool> m_waiting{false};
};

}  // namespace ombrix
