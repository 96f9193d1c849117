// SPDX-License-Identifier: MIT
// Inside the library: which thread of a walk lists which folder, and when.
//
// How a walk goes
//
// walkTree() delivers a folder tree in walk order (depth first, each folder
// before what is below it, names in byte order) on the thread that called
// it, while helper threads list folders ahead of it. Three parts:
// FolderReader lists one folder on any thread, Delivery walks the tree in
// order on the walk's own thread, and the Scheduler here decides who lists
// what. What the walk guarantees, and how:
//
// - Walk order on the caller's thread. Only Delivery calls the sink, in
//   walk order; it waits for a folder a helper is listing, and lists one
//   that nobody has claimed yet itself.
// - Bounded read-ahead. One counter holds the bytes of the folders listed
//   and not yet delivered; a helper lists only while it is under the
//   budget. What the walk's own thread lists to deliver at once is never
//   charged, so the walk always moves on. A helper takes room from the
//   counter a small share of the budget at a time (Credit), and charges its
//   listings to that share: so the counter's cache line stays with the
//   walk's own thread, which releases every folder it delivers, and a
//   helper goes beyond the budget by at most its share and one listing.
// - The next folders first. Every folder not yet claimed waits in one ready
//   set, ordered by walk order: a node's key is its parent's key and its
//   index among its siblings (comesBefore()). Every thread takes the first
//   in walk order, so what is listed ahead is what the walk delivers next,
//   and the folder the walk needs is either listed, being listed, or the
//   first of the set. The set holds runs, the subfolders of one listed
//   folder not yet taken: one entry per folder listed, not one per
//   subfolder, in a vector with the first at the back. Since every thread
//   takes the first, a run mostly goes in at the back: a folder's
//   subfolders come before everything claimed after it, so only runs of
//   folders claimed before it and listed since are passed. And a take
//   leaves its run first: the sibling after the node taken follows that
//   node's subtree, which nobody has listed yet. So a take is a pop and a
//   queue a comparison or two under the lock, where a heap cost a dozen.
// - Immediate stop. When the sink asks to stop, or throws, no further call
//   reaches it; the helpers finish the folder in hand and are joined before
//   walkTree() returns.
// - A folder reached twice is delivered once, where walk order meets it
//   first, and listed once. On a device mounted in more than one place,
//   folders are claimed by identity (ClaimedFolders) before they are read;
//   only when a helper claimed one through the later path is it listed
//   again, where the walk meets it first (Delivery).
// - Verified reopen. Every folder is opened below its parent's descriptor;
//   one whose descriptor was given up is opened again by name below an
//   ancestor's and must prove to be the folder listed (FolderReader).
// - No user code on helpers: they only list, and never call the sink. A
//   huge folder may be read in parts by threads of the search's own beyond
//   the helpers (FolderListing), which only read; the sink is called on
//   the walk's own thread while it waits for them.
//
// With an index, a folder taken from it costs a few microseconds, less than
// a hand-off through the ready set. So the thread that claims one goes on
// with the folders below it that also come from the index, and publishes
// the whole subtree at once (IndexedSubtree); what it leaves unclaimed goes
// to the ready set as runs that begin part-way through a folder's
// subfolders. An update does the same with every folder, so that its
// records reach the index file in walk order.
//
// Helpers are as many as the CPUs suggest; one that starts on the CPU of
// the thread that made it sleeps a moment first, so that the system wakes
// it on an idle CPU rather than leave the two to share one. A listing that
// waits for the disk (it takes far longer than a listing from memory can,
// and its thread read from the disk meanwhile: DiskReads) starts one more
// while other folders wait, up to a most: from a cold cache, threads mostly
// wait for reads, and more of them keep more reads in flight. A listing slowed only
// by a busy CPU starts none. And once a helper's listings keep reading from
// the disk and taking longer than listings from memory can, a prefetch
// reads the whole tree beside the walk, on many threads, only to bring it
// into memory (Prefetch).
//
// One wait protocol (WaitPoint) serves the three waits: helpers waiting for
// work, helpers waiting for room in the budget, and the walk's own thread
// waiting for the folder it needs. Helpers that find the budget full sleep
// until a quarter of it is delivered, so that they wake in bursts rather
// than at every folder. A helper that cannot list a folder for want of
// descriptors or memory gives it back and stops helping: the walk goes on
// with fewer threads, and its own thread lists that folder in turn.
#pragma once

#include "walk/indexedsubtree.h"
#include "walk/prefetch.h"
#include "walk/retiredmemory.h"
#include "walk/walkcontext.h"
#include "walk/walknode.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace ombrix {

// A place where threads wait for a condition that others make true. A
// waiter counts itself waiting before it looks at the condition a last
// time, under the lock; whoever makes the condition true does so first,
// then wakes waiters only when it sees one counted. So no wake is lost, and
// making a condition true costs no system call while nobody waits.
class WaitPoint {
 public:
  template <typename Ready>
  void wait(Ready ready) {
    m_waiting.fetch_add(1);
    {
      std::unique_lock lock(m_mutex);
      m_cv.wait(lock, ready);
    }
    m_waiting.fetch_sub(1);
  }

  // As wait(), for at most timeout; returns ready().
  template <typename Ready>
  bool waitFor(Ready ready, std::chrono::milliseconds timeout) {
    m_waiting.fetch_add(1);
    bool done;
    {
      std::unique_lock lock(m_mutex);
      done = m_cv.wait_for(lock, timeout, ready);
    }
    m_waiting.fetch_sub(1);
    return done;
  }

  // Wakes up to count waiters.
  void wake(size_t count);
  void wakeAll() { wake(SIZE_MAX); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::atomic<size_t> m_waiting{0};
};

// A mutex that spins a while before it sleeps, for the ready set: every
// thread takes it for a push or a pop, held so briefly that a waiter
// mostly gets it without a system call. On 4 CPUs it halved the futex
// calls of a walk and cut its time by a tenth.
class SpinningMutex {
 public:
  SpinningMutex();
  ~SpinningMutex() { ::pthread_mutex_destroy(&m_mutex); }
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;
  void lock() { ::pthread_mutex_lock(&m_mutex); }
  void unlock() { ::pthread_mutex_unlock(&m_mutex); }

 private:
  pthread_mutex_t m_mutex;
};

class Scheduler {
 public:
  // helpers: threads to start beside the walk's own, and up to mostHelpers
  // while listings wait for the disk. budget: the bytes that folders listed
  // ahead of the walk may hold.
  Scheduler(WalkContext& walk, unsigned helpers, unsigned mostHelpers, size_t budget);
  // Stops the helpers.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Starts the helpers; fewer when the system cannot make them all.
  void startHelpers();
  // One more helper, when a listing waited for the disk while other
  // folders wait to be listed, up to the most helpers.
  void helpWithTheDisk();
  // Stops the helpers once each has finished the folder in hand.
  void stop();
  // Told by the helpers of each listing, to start reading ahead for the
  // disk; set before the helpers start, when it may start at all.
  void setPrefetch(Prefetch* prefetch) { m_prefetch = prefetch; }

  // Makes node, claimed by the calling thread, Listed with listing (null
  // for want of memory), and hands its subfolders to whoever lists next.
  // charge: whether its bytes count against the read-ahead budget until
  // release(); not for what the walk's own thread delivers at once.
  void publish(Node& node, std::unique_ptr<Listing> listing, bool charge);
  // The same for the folders of a unit that the calling thread listed at
  // once (IndexedSubtree), each holding its listing already: made Listed
  // in walk order, with one wake for all.
  void publish(const std::vector<UnitFolder>& unit, bool charge);

  // For the walk's own thread. Claims node, which is the next the walk
  // delivers, when nobody has: true when the caller now lists it.
  bool claimNext(Node& node);
  // The first node in walk order that nobody has claimed, claimed for the
  // caller, while the budget has room; null when there is none.
  Node* takeAhead();
  // Waits at most timeout for node to be listed, or given back; true when
  // it is no longer being listed.
  bool waitListed(const Node& node, std::chrono::milliseconds timeout);
  // The walk has delivered the folder listed in listing: its bytes no
  // longer count against the budget.
  void release(Listing& listing);
  // Where the walk's own thread leaves the memory of what it delivered.
  RetiredMemory& retired() { return m_retired; }

 private:
  // Subfolders of one listed folder, [next, end) of its children, not yet
  // claimed by anyone. It points at the children themselves: the parent's
  // node and listing share cache lines with what other threads write for
  // each folder (its count of children to open, the listing's charge).
  struct Run {
    Node* children;
    uint32_t next;
    uint32_t end;
  };

  // Room in the read-ahead budget that a helper has taken and not yet
  // used: counted in m_ahead already.
  struct Credit {
    size_t bytes = 0;
  };

  bool startHelper();
  static void* helperMain(void* scheduler);
  void helperLoop() noexcept;
  Node* nextForHelper(Credit& credit);
  bool takeCredit(Credit& credit);
  void returnCredit(Credit& credit);
  void giveBack(Node& node);
  void publish(Node& node, std::unique_ptr<Listing> listing, bool charge, Credit* credit);
  size_t makeListed(Node& node, uint32_t from, bool charge, Credit* credit = nullptr);
  // Counts cost against the read-ahead budget.
  void chargeAhead(size_t cost);
  void lowerAhead(size_t bytes);

  // The ready set: runs in reverse walk order of their next nodes, the
  // first at the back (see the top of this file).
  size_t queue(Node& node, uint32_t from = 0);
  Node* takeFirst();
  static Node* first(const Run& run) { return run.children + run.next; }
  // Whether a's next node comes before b's in walk order.
  static bool precedes(const Run& a, const Run& b) { return comesBefore(first(a), first(b)); }
  Node* claimFirstLocked();

  WalkContext& m_walk;
  const unsigned m_helpers;
  const unsigned m_mostHelpers;
  const size_t m_budget;
  const size_t m_lowWater;    // helpers that found the budget full wait until below this
  const size_t m_share;       // the room a helper takes from m_ahead at once
  std::mutex m_threadsMutex;  // for m_threads, and the start of a thread
  std::vector<pthread_t> m_threads;
  bool m_noMoreThreads = false;       // once the system could not make one
  std::atomic<int> m_starterCpu{-1};  // where the thread that started the last helper ran

  SpinningMutex m_readyMutex;
  std::vector<Run> m_ready;
  // Every thread changes these, so each has a cache line of its own.
  alignas(64) std::atomic<size_t> m_runs{0};                // m_ready.size(), to look without the lock
  alignas(64) std::atomic<size_t> m_ahead{0};               // bytes listed and not yet delivered
  std::atomic<size_t> m_peak{0};                            // the most m_ahead has held
  alignas(64) std::atomic<const Node*> m_awaited{nullptr};  // what the walk's own thread waits for
  std::atomic<bool> m_stopping{false};
  WaitPoint m_work;
  WaitPoint m_room;
  WaitPoint m_listed;
  RetiredMemory m_retired;
  Prefetch* m_prefetch = nullptr;
};

}  // namespace ombrix
