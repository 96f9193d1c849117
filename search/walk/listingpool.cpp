// SPDX-License-Identifier: MIT
#include "walk/listingpool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace ombrix {

namespace {

// A sleeping thread is woken only once this much work waits: a wake-up
// costs the submitting thread about as much as listing a small folder, and
// that thread lists whatever no helper has begun anyway.
constexpr size_t kWakeBatch = 8;

std::atomic<int> g_threadOverride{-1};

}  // namespace

class ListingPool::Task {
 public:
  enum State : int { Queued, Running, Done };
  explicit Task(Request r) : request(std::move(r)) {}

  // Moves the task from Queued to Running; false when someone else has it.
  bool claim() {
    int expected = Queued;
    return state.compare_exchange_strong(expected, Running, std::memory_order_acq_rel);
  }

  FolderResult run(const ListingRules& rules, FolderListing& scratch) {
    FolderResult result;
    try {
      result = listFolder(request.parent->get(), request.name, request.path, rules, scratch);
    } catch (...) {
      // Out of memory in a helper thread: the folder counts as unreadable,
      // as it would if the system had refused it.
      result = FolderResult();
      result.path = request.path;
    }
    request.parent.reset();  // the parent folder may close as soon as no one needs it
    return result;
  }

  Request request;
  std::atomic<int> state{Queued};
  FolderResult result;  // written before state becomes Done
};

unsigned ListingPool::helperThreads() {
  const int forced = g_threadOverride.load();
  if (forced >= 0) return static_cast<unsigned>(forced);
  // Beyond three helpers the walks measured got slower again: the threads
  // of one process contend in the kernel for what they share.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(cores - 1, 3u);
}

void ListingPool::setHelperThreads(int count) { g_threadOverride.store(count); }

ListingPool::ListingPool(const ListingRules& rules, unsigned threads) : m_rules(rules) {
  m_threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      m_threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers, or none: the taking thread lists what they do not
    }
  }
}

ListingPool::~ListingPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) t.join();
}

std::vector<std::shared_ptr<ListingPool::Task>> ListingPool::submit(std::vector<Request> requests, bool urgent) {
  std::vector<std::shared_ptr<Task>> tasks;
  tasks.reserve(requests.size());
  for (Request& r : requests) tasks.push_back(std::make_shared<Task>(std::move(r)));
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    m_queue.insert(urgent ? m_queue.begin() : m_queue.end(), tasks.begin(), tasks.end());
    wake = m_idle > 0 && m_queue.size() >= kWakeBatch;
  }
  if (wake) m_wake.notify_one();
  return tasks;
}

FolderResult ListingPool::take(const std::shared_ptr<Task>& task, FolderListing& scratch) {
  // Not begun: listing it here beats waiting for a thread to reach it. It
  // stays queued, and the threads pass it by.
  if (task->claim()) return task->run(m_rules, scratch);

  // A thread has it. Rather than wait idle, list folders that will be
  // needed later; once none are queued, spin a little before sleeping,
  // since a listing takes microseconds and a sleep costs about as much.
  for (int spin = 0; spin < 4000; ++spin) {
    if (task->state.load(std::memory_order_acquire) == Task::Done) return std::move(task->result);
    if (std::shared_ptr<Task> other = claimQueued()) {
      other->result = other->run(m_rules, scratch);
      other->state.store(Task::Done, std::memory_order_release);
      spin = 0;
      continue;
    }
    if (spin >= 256) std::this_thread::yield();
#if defined(__x86_64__) || defined(__i386__)
    else
      __builtin_ia32_pause();
#endif
  }
  std::unique_lock lock(m_mutex);
  m_waiting = true;
  m_done.wait(lock, [&] { return task->state.load(std::memory_order_acquire) == Task::Done; });
  m_waiting = false;
  return std::move(task->result);
}

std::shared_ptr<ListingPool::Task> ListingPool::claimQueued() {
  std::lock_guard lock(m_mutex);
  while (!m_queue.empty()) {
    std::shared_ptr<Task> task = std::move(m_queue.front());
    m_queue.pop_front();
    if (task->claim()) return task;
  }
  return nullptr;
}

void ListingPool::work() {
  FolderListing scratch;
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_queue.empty() && !m_stopping) {
      ++m_idle;
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      --m_idle;
    }
    if (m_stopping) return;
    std::shared_ptr<Task> task = std::move(m_queue.front());
    m_queue.pop_front();
    // Threads wake one another while there is plenty to do.
    if (m_idle > 0 && m_queue.size() >= kWakeBatch) m_wake.notify_one();
    if (!task->claim()) continue;
    lock.unlock();
    task->result = task->run(m_rules, scratch);
    task->state.store(Task::Done, std::memory_order_release);
    task.reset();
    lock.lock();
    if (m_waiting) m_done.notify_all();
  }
}

}  // namespace ombrix
