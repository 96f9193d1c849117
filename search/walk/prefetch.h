// SPDX-License-Identifier: MIT
// Inside the library: folders read ahead of a walk from a cold cache, only
// to bring them into memory.
//
// From a cold cache the walk waits for the disk at every folder, and how
// many reads are in flight matters more than anything the walk does: it
// lists in walk order, at most its read-ahead budget ahead, so it keeps
// only as many reads waiting as it has helpers with room to list. A plain
// parallel walk of the whole tree, many threads sharing one stack of the
// folders still to read, keeps the disk busier. So once the walk's own
// listings keep waiting for the disk, many threads read the tree that way
// beside it, and its listings then mostly come from memory. The stack, last
// in first out, reads roughly in the order the walk goes, deep folders
// early, and holds only the folders beside the path being read rather than
// a whole level of the tree; from a cold cache it was as fast as a queue,
// first in first out, or faster.
//
// What it guarantees, and how:
// - No effect on what the walk finds. It only reads: folder entries are
//   dropped but for the names of subfolders, and the walk still lists every
//   folder itself. A folder it missed, read on another path, or that
//   changed since, costs only time.
// - Never outside the tree, nor where the walk would not go. Each folder is
//   opened by its path below the start folder's descriptor, resolved
//   beneath it, never through a link and never across a mount point
//   (openat2); where that call cannot be used, it does not run. It runs
//   only on a local drive (no automount points, no network or user-space
//   filesystem to burden) and only for a walk that enters every folder
//   (no depth limit, no excluded names).
// - Bounded. The stack of paths to read is reserved once, at its budget of
//   bytes, and no reading thread allocates: a folder found when it is full
//   is dropped, and its subtree read only by the walk. Each thread holds
//   one descriptor at a time, and a folder that cannot be opened, for want
//   of descriptors or for any other reason, is dropped too.
// - Never when warm. It starts only once one helper's listings read from
//   the disk and took longer than a listing from memory can, several times
//   in a row: a listing slowed only by a busy CPU does not count
//   (DiskReads), and a folder that others do not use comes from the disk
//   now and then, rarely many times running.
// - Immediate stop. stop() makes every thread end at its next call for
//   entries, and joins them: the walk stops it before walkTree() returns,
//   so no thread outlives the walk.
//
// One mutex guards the stack and the state; threads that find the stack
// empty while others still read wait on one condition variable, and all
// end once it is empty with nobody reading. Thread-safe.
#pragma once

#include "records/uniquefd.h"
#include "walk/walkcontext.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

namespace ombrix {

class Prefetch {
 public:
  // threads: how many read at once, 0 for none at all. budget: the bytes
  // that the stack of paths to read may hold.
  Prefetch(WalkContext& walk, unsigned threads, size_t budget);
  // Stops it.
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // After each folder a helper of the walk listed, slow when the listing
  // read from the disk and took longer than one from memory
  // (FolderReader::wasSlow()): slowInARow, the helper's own, counts its
  // slow listings running. Starts reading once enough were.
  void afterListing(bool slow, unsigned& slowInARow);
  // Ends every thread at its next call for entries and joins them; it never
  // starts again.
  void stop();

 private:
  enum class State { Waiting, Reading, Stopped };

  void start();
  static void* threadMain(void* prefetch);
  void run() noexcept;
  // Deeper paths are left to the walk: each open resolves the whole path,
  // so that a chain of thousands of folders would cost its square.
  static constexpr size_t kLongestPath = 1024;
  bool take(char (&path)[kLongestPath + 1], size_t& length);
  void read(const char* path, size_t length);
  void push(const char* path, size_t length);
  bool pushLocked(const char* path, size_t length);

  WalkContext& m_walk;
  const unsigned m_threads;
  const size_t m_budget;
  std::shared_ptr<UniqueFd> m_root;  // the start folder, kept while reading

  std::mutex m_mutex;  // for all below; m_state changes under it too
  std::condition_variable m_more;
  std::atomic<State> m_state{State::Waiting};
  // Paths below the start folder still to read, each its bytes and then
  // their count, the next at the end; within the budget.
  std::string m_stack;
  unsigned m_reading = 0;  // threads reading a folder
  std::vector<pthread_t> m_running;
  // For tests (prefetch_testing.h).
  unsigned m_started = 0;
  size_t m_peak = 0;
  size_t m_folders = 0;
  size_t m_dropped = 0;
};

}  // namespace ombrix
