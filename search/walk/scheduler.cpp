// SPDX-License-Identifier: MIT
#include "walk/scheduler.h"

#include "walk/folderreader.h"
#include "walk/scheduler_testing.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <sched.h>
#include <thread>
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

// A new thread starts on a CPU the system picks for it at once, at times
// the busy one of the thread that made it, and may then share that CPU
// with it for tens of milliseconds before the system moves one of them: on
// two CPUs, a tenth of a walk of a million files listed by one CPU alone.
// A thread that wakes from a sleep goes to an idle CPU, so a helper that
// finds itself there first sleeps a moment: on two CPUs, a walk of that
// tree took 1-5% less time in three interleaved runs.
constexpr auto kFirstNap = std::chrono::microseconds(50);
// The share of the budget a helper takes at once: small against the
// budget, so that the helpers' unused shares leave most of it to listings,
// and worth some dozens of small folders, so that a helper seldom touches
// the shared counter.
constexpr size_t kSharesOfTheBudget = 256;

std::atomic<size_t> g_leftByLastWalk{0};
std::atomic<size_t> g_peakOfLastWalk{0};

}  // namespace

size_t readAheadLeftByLastWalk() { return g_leftByLastWalk.load(); }
size_t readAheadPeakOfLastWalk() { return g_peakOfLastWalk.load(); }

SpinningMutex::SpinningMutex() {
  pthread_mutexattr_t attr;
  ::pthread_mutexattr_init(&attr);
  ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  ::pthread_mutex_init(&m_mutex, &attr);
  ::pthread_mutexattr_destroy(&attr);
}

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

Scheduler::Scheduler(WalkContext& walk, unsigned helpers, unsigned mostHelpers, size_t budget)
    : m_walk(walk),
      m_helpers(helpers),
      m_mostHelpers(std::max(helpers, mostHelpers)),
      m_budget(budget),
      m_lowWater(budget - budget / 4),
      m_share(std::max<size_t>(budget / kSharesOfTheBudget, 1)),
      m_retired(helpers > 0) {}

Scheduler::~Scheduler() {
  stop();
  g_leftByLastWalk.store(m_ahead.load());
  g_peakOfLastWalk.store(m_peak.load());
}

// ---- Threads ------------------------------------------------------------------

void Scheduler::startHelpers() {
  for (unsigned i = 0; i < m_helpers && startHelper(); ++i) {
  }
}

void Scheduler::helpWithTheDisk() {
  if (m_runs.load() > 0) startHelper();
}

// Fewer helpers when one cannot be made: the others, and the walk's own
// thread, list what it would have.
bool Scheduler::startHelper() {
  std::lock_guard lock(m_threadsMutex);
  if (m_stopping.load() || m_noMoreThreads || m_threads.size() >= m_mostHelpers) return false;
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  try {
    m_threads.reserve(m_threads.size() + 1);
    if (::pthread_attr_init(&attr) == 0) {
      ::pthread_attr_setstacksize(&attr, kHelperStack);
      m_starterCpu.store(::sched_getcpu(), std::memory_order_relaxed);
      started = ::pthread_create(&thread, &attr, &Scheduler::helperMain, this) == 0;
      ::pthread_attr_destroy(&attr);
    }
  } catch (const std::bad_alloc&) {
  }
  if (started)
    m_threads.push_back(thread);
  else
    m_noMoreThreads = true;
  return started;
}

void Scheduler::stop() {
  std::vector<pthread_t> threads;
  {
    // No helper starts another from now on.
    std::lock_guard lock(m_threadsMutex);
    m_stopping.store(true);
    threads.swap(m_threads);
  }
  m_work.wakeAll();
  m_room.wakeAll();
  for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
}

void* Scheduler::helperMain(void* scheduler) {
  const int cpu = ::sched_getcpu();
  if (cpu >= 0 && cpu == static_cast<Scheduler*>(scheduler)->m_starterCpu.load(std::memory_order_relaxed))
    std::this_thread::sleep_for(kFirstNap);
  static_cast<Scheduler*>(scheduler)->helperLoop();
  return nullptr;
}

void Scheduler::helperLoop() noexcept {
  Node* node = nullptr;
  Credit credit;
  try {
    FolderReader reader(m_walk, /*mayGiveUp=*/true);
    // A huge folder's listing ends part-way once the walk stops: nobody
    // delivers it, and the walk's end waits for it.
    const std::function<bool()> goOn = [this] { return !m_stopping.load(); };
    reader.setMeanwhile(goOn);
    IndexedSubtree subtree;
    const bool everyFolder = m_walk.options.index && m_walk.options.index->mode() == IndexSession::Mode::Rebuild;
    unsigned slowInARow = 0;
    while ((node = nextForHelper(credit))) {
      if (m_walk.options.index) {
        if (!subtree.list(reader, *node, /*force=*/false, everyFolder, goOn)) break;
        node = nullptr;
        publish(subtree.folders(), /*charge=*/true);
        if (subtree.waitedForTheDisk()) helpWithTheDisk();
        continue;
      }
      std::unique_ptr<Listing> listing = reader.list(*node);
      // Given up for want of descriptors or memory: so may the next be.
      if (!listing) break;
      publish(*node, std::move(listing), /*charge=*/true, &credit);
      node = nullptr;
      if (reader.waitedForTheDisk()) helpWithTheDisk();
      if (m_prefetch) m_prefetch->afterListing(reader.wasSlow(), slowInARow);
    }
  } catch (...) {
  }
  if (node) giveBack(*node);
  returnCredit(credit);
}

Node* Scheduler::nextForHelper(Credit& credit) {
  for (;;) {
    if (m_stopping.load()) return nullptr;
    m_retired.freeHandedOff();
    if (credit.bytes == 0 && !takeCredit(credit)) {
      m_room.wait([&] { return m_stopping.load() || m_ahead.load() < m_lowWater; });
      continue;
    }
    if (Node* node = takeFirst()) return node;
    m_work.wait([&] { return m_stopping.load() || m_runs.load() > 0; });
  }
}

bool Scheduler::takeCredit(Credit& credit) {
  if (m_ahead.load() >= m_budget) return false;
  chargeAhead(m_share);
  credit.bytes = m_share;
  return true;
}

void Scheduler::returnCredit(Credit& credit) { lowerAhead(std::exchange(credit.bytes, 0)); }

void Scheduler::giveBack(Node& node) {
  assert(node.state.load() == Node::Claimed);
  node.givenBack = true;
  node.state.store(Node::Unclaimed);
  if (m_awaited.load() == &node) m_listed.wakeAll();
}

// ---- Listing, budget, waiting -------------------------------------------------

void Scheduler::publish(Node& node, std::unique_ptr<Listing> listing, bool charge) {
  publish(node, std::move(listing), charge, nullptr);
}

void Scheduler::publish(Node& node, std::unique_ptr<Listing> listing, bool charge, Credit* credit) {
  assert(node.state.load() == Node::Claimed && !node.listing);
  node.listing = std::move(listing);
  const size_t queued = makeListed(node, 0, charge, credit);
  // The first is taken by this thread itself: a helper goes on to list what
  // comes first, and the walk's own thread delivers it next. So a chain of
  // single folders is walked without a hand-off at each level.
  if (queued > 1) m_work.wake(queued - 1);
}

void Scheduler::publish(const std::vector<UnitFolder>& unit, bool charge) {
  size_t queued = 0;
  // In walk order: once a node is Listed the walk may deliver it, and free
  // it once the folders below it are delivered; those that follow in the
  // unit are not yet, so they stay.
  for (const UnitFolder& folder : unit) {
    assert(folder.node->state.load() == Node::Claimed);
    queued += makeListed(*folder.node, folder.unclaimed, charge);
  }
  if (queued > 1) m_work.wake(queued - 1);
}

// Charges node's listing, to credit first where given, queues its
// subfolders from from on, and makes it Listed; returns how many were
// queued.
size_t Scheduler::makeListed(Node& node, uint32_t from, bool charge, Credit* credit) {
  size_t queued = 0;
  if (node.listing) {
    if (!charge) {
      node.listing->cost = 0;
    } else {
      size_t cost = node.listing->cost;
      if (credit) {
        const size_t used = std::min(cost, credit->bytes);
        credit->bytes -= used;
        cost -= used;
      }
      if (cost > 0) chargeAhead(cost);
    }
    // Queued before the node counts as listed: from then on the walk may
    // deliver it and its children. Without helpers nobody else would take
    // them.
    if (m_helpers > 0 && from < node.listing->children.size()) queued = queue(node, from);
  }
  node.state.store(Node::Listed);
  if (m_awaited.load() == &node) m_listed.wakeAll();
  return queued;
}

void Scheduler::chargeAhead(size_t cost) {
  const size_t ahead = m_ahead.fetch_add(cost) + cost;
  size_t peak = m_peak.load(std::memory_order_relaxed);
  while (ahead > peak && !m_peak.compare_exchange_weak(peak, ahead, std::memory_order_relaxed)) {
  }
}

void Scheduler::release(Listing& listing) { lowerAhead(std::exchange(listing.cost, 0)); }

void Scheduler::lowerAhead(size_t bytes) {
  if (bytes == 0) return;
  const size_t before = m_ahead.fetch_sub(bytes);
  assert(before >= bytes);
  if (before >= m_lowWater && before - bytes < m_lowWater) m_room.wakeAll();
}

bool Scheduler::claimNext(Node& node) {
  if (node.state.load() != Node::Unclaimed) return false;
  std::lock_guard lock(m_readyMutex);
  // Everything before it in walk order is delivered, so when it waits in
  // the ready set, it comes first there.
  if (!m_ready.empty() && first(m_ready.back()) == &node) return claimFirstLocked() != nullptr;
  // Never queued (no helpers, or no memory for the queue), or given back.
  return node.claim();
}

Node* Scheduler::takeAhead() { return m_ahead.load() < m_budget ? takeFirst() : nullptr; }

bool Scheduler::waitListed(const Node& node, std::chrono::milliseconds timeout) {
  m_awaited.store(&node);
  const bool done = m_listed.waitFor([&] { return node.state.load() != Node::Claimed; }, timeout);
  m_awaited.store(nullptr);
  return done;
}

// ---- The ready set ------------------------------------------------------------

size_t Scheduler::queue(Node& node, uint32_t from) {
  const auto count = static_cast<uint32_t>(node.listing->children.size());
  const Run run{node.listing->children.begin(), from, count};
  try {
    std::lock_guard lock(m_readyMutex);
    // Mostly the new first: its folder was taken first, so its subfolders
    // come before all that was claimed after it, unless something claimed
    // before it was listed since.
    size_t at = m_ready.size();
    while (at > 0 && precedes(m_ready[at - 1], run)) --at;
    m_ready.insert(m_ready.begin() + static_cast<std::ptrdiff_t>(at), run);
    m_runs.store(m_ready.size());
  } catch (const std::bad_alloc&) {
    // Left unqueued, its subfolders are listed when the walk reaches them.
    return 0;
  }
  return count - from;
}

Node* Scheduler::takeFirst() {
  if (m_runs.load() == 0) return nullptr;
  std::lock_guard lock(m_readyMutex);
  return claimFirstLocked();
}

// Claims the first node of the first run. A run's next node is always
// unclaimed: nodes are claimed only here, or, outside any run, by
// claimNext().
Node* Scheduler::claimFirstLocked() {
  if (m_ready.empty()) return nullptr;
  Run& top = m_ready.back();
  Node* node = first(top);
  [[maybe_unused]] const bool claimed = node->claim();
  assert(claimed);
  // Its next node follows the subtree of the one taken, which nobody has
  // listed yet, so the run stays first.
  if (++top.next == top.end) m_ready.pop_back();
  assert(m_ready.size() < 2 || precedes(m_ready.back(), m_ready[m_ready.size() - 2]));
  m_runs.store(m_ready.size());
  return node;
}

}  // namespace ombrix
