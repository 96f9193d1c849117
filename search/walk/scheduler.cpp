// SPDX-License-Identifier: MIT
#include "walk/scheduler.h"

#include "walk/folderreader.h"
#include "walk/scheduler_testing.h"

#include <cassert>
#include <new>
#include <utility>

namespace ombrix {

namespace {

// A helper only lists: its deepest calls sort a folder and read the mount
// table. Small stacks let many helpers start where address space is short
// (ulimit -v); the sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kHelperStack = size_t{4} << 20;
#else
constexpr size_t kHelperStack = size_t{256} << 10;
#endif

std::atomic<size_t> g_leftByLastWalk{0};

}  // namespace

size_t readAheadLeftByLastWalk() { return g_leftByLastWalk.load(); }

void WaitPoint::wake(size_t count) {
  const size_t waiting = m_waiting.load();
  if (waiting == 0 || count == 0) return;
  // Taking the lock orders the wake after a waiter's last look.
  std::lock_guard lock(m_mutex);
  if (count >= waiting) {
    m_cv.notify_all();
  } else {
    for (size_t i = 0; i < count; ++i) m_cv.notify_one();
  }
}

Scheduler::Scheduler(WalkContext& walk, unsigned helpers, size_t budget)
    : m_walk(walk), m_helpers(helpers), m_budget(budget), m_lowWater(budget - budget / 4) {}

Scheduler::~Scheduler() {
  stop();
  g_leftByLastWalk.store(m_ahead.load());
}

// ---- Threads ------------------------------------------------------------------

void Scheduler::startHelpers() {
  pthread_attr_t attr;
  if (m_helpers == 0 || ::pthread_attr_init(&attr) != 0) return;
  ::pthread_attr_setstacksize(&attr, kHelperStack);
  try {
    m_threads.reserve(m_helpers);
    for (unsigned i = 0; i < m_helpers; ++i) {
      pthread_t thread;
      // Fewer helpers when one cannot be made: the others, and the walk's
      // own thread, list what it would have.
      if (::pthread_create(&thread, &attr, &Scheduler::helperMain, this) != 0) break;
      m_threads.push_back(thread);
    }
  } catch (const std::bad_alloc&) {
  }
  ::pthread_attr_destroy(&attr);
}

void Scheduler::stop() {
  m_stopping.store(true);
  m_work.wakeAll();
  m_room.wakeAll();
  for (const pthread_t thread : m_threads) ::pthread_join(thread, nullptr);
  m_threads.clear();
}

void* Scheduler::helperMain(void* scheduler) {
  static_cast<Scheduler*>(scheduler)->helperLoop();
  return nullptr;
}

void Scheduler::helperLoop() noexcept {
  NodePtr node;
  try {
    FolderReader reader(m_walk, /*mayGiveUp=*/true);
    while ((node = nextForHelper())) {
      std::unique_ptr<Listing> listing = reader.list(*node);
      // Given up for want of descriptors or memory: so may the next be.
      if (!listing) break;
      publish(*node, std::move(listing), /*charge=*/true);
      node.reset();
    }
  } catch (...) {
  }
  if (node) giveBack(*node);
}

NodePtr Scheduler::nextForHelper() {
  for (;;) {
    if (m_stopping.load()) return nullptr;
    if (m_ahead.load() >= m_budget) {
      m_room.wait([&] { return m_stopping.load() || m_ahead.load() < m_lowWater; });
      continue;
    }
    if (NodePtr node = takeFirst()) return node;
    m_work.wait([&] { return m_stopping.load() || m_runs.load() > 0; });
  }
}

void Scheduler::giveBack(Node& node) {
  assert(node.state.load() == Node::Claimed);
  node.givenBack = true;
  node.state.store(Node::Unclaimed);
  if (m_awaited.load() == &node) m_listed.wakeAll();
}

// ---- Listing, budget, waiting -------------------------------------------------

void Scheduler::publish(Node& node, std::unique_ptr<Listing> listing, bool charge) {
  assert(node.state.load() == Node::Claimed && !node.listing);
  node.listing = std::move(listing);
  size_t queued = 0;
  if (node.listing) {
    if (charge)
      m_ahead.fetch_add(node.listing->cost);
    else
      node.listing->cost = 0;
    // Queued before the node counts as listed: from then on the walk's own
    // thread may take the children out of the listing. Without helpers
    // nobody else would take them.
    if (m_helpers > 0 && !node.listing->children.empty()) queued = queue(node);
  }
  node.state.store(Node::Listed);
  if (m_awaited.load() == &node) m_listed.wakeAll();
  // A helper goes on to take one of them itself.
  if (queued > 0) m_work.wake(charge ? queued - 1 : queued);
}

void Scheduler::release(Listing& listing) {
  const size_t cost = std::exchange(listing.cost, 0);
  if (cost == 0) return;
  const size_t before = m_ahead.fetch_sub(cost);
  if (before >= m_lowWater && before - cost < m_lowWater) m_room.wakeAll();
}

bool Scheduler::claimNext(Node& node) {
  if (node.state.load() != Node::Unclaimed) return false;
  std::lock_guard lock(m_heapMutex);
  // Everything before it in walk order is delivered, so when it waits in
  // the ready set, it comes first there.
  if (!m_heap.empty() && first(m_heap.front()) == &node) return claimFirstLocked() != nullptr;
  // Never queued (no helpers, or no memory for the queue), or given back.
  return node.claim();
}

NodePtr Scheduler::takeAhead() { return m_ahead.load() < m_budget ? takeFirst() : nullptr; }

bool Scheduler::waitListed(const Node& node, std::chrono::milliseconds timeout) {
  m_awaited.store(&node);
  const bool done = m_listed.waitFor([&] { return node.state.load() != Node::Claimed; }, timeout);
  m_awaited.store(nullptr);
  return done;
}

// ---- The ready set ------------------------------------------------------------

size_t Scheduler::queue(Node& node) {
  const auto count = static_cast<uint32_t>(node.listing->children.size());
  try {
    std::lock_guard lock(m_heapMutex);
    m_heap.push_back(Run{&node, 0, count});
    siftUp(m_heap.size() - 1);
    m_runs.store(m_heap.size());
  } catch (const std::bad_alloc&) {
    // Left unqueued, its subfolders are listed when the walk reaches them.
    return 0;
  }
  return count;
}

NodePtr Scheduler::takeFirst() {
  if (m_runs.load() == 0) return nullptr;
  std::lock_guard lock(m_heapMutex);
  return claimFirstLocked();
}

// Claims the first node of the top run. A run's next node is always
// unclaimed: nodes are claimed only here, or, outside any run, by
// claimNext().
NodePtr Scheduler::claimFirstLocked() {
  if (m_heap.empty()) return nullptr;
  Run& top = m_heap.front();
  NodePtr node = top.parent->listing->children[top.next];
  [[maybe_unused]] const bool claimed = node->claim();
  assert(claimed);
  if (++top.next < top.end) {
    siftDown(0);
  } else {
    m_heap.front() = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) siftDown(0);
  }
  m_runs.store(m_heap.size());
  return node;
}

void Scheduler::siftUp(size_t i) {
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!before(m_heap[i], m_heap[parent])) return;
    std::swap(m_heap[i], m_heap[parent]);
    i = parent;
  }
}

void Scheduler::siftDown(size_t i) {
  for (;;) {
    size_t least = i;
    for (const size_t child : {2 * i + 1, 2 * i + 2})
      if (child < m_heap.size() && before(m_heap[child], m_heap[least])) least = child;
    if (least == i) return;
    std::swap(m_heap[i], m_heap[least]);
    i = least;
  }
}

}  // namespace ombrix
