// SPDX-License-Identifier: MIT
#include "walk/prefetch.h"

#include "records/openat2.h"
#include "walk/folderlisting_testing.h"
#include "walk/linuxdirent.h"
#include "walk/localdrives.h"
#include "walk/prefetch_testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ombrix {

namespace {

// Slow listings this many times running, on one thread: from a cold cache
// most are, while a listing from the disk now and then is only a folder
// that others do not use.
constexpr unsigned kSlowInARow = 8;

// On the reading thread's stack: a folder of some hundred entries in one call.
constexpr size_t kBufferSize = size_t{8} * 1024;

// Its deepest calls are a getdents and a statx, with its buffer and two
// paths: a small stack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStack = size_t{4} << 20;
#else
constexpr size_t kStack = size_t{128} << 10;
#endif

constexpr uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;

// FUSE_SUPER_MAGIC: a filesystem served by a process, which many readers
// at once would burden.
constexpr int64_t kFuse = 0x65735546;

std::atomic<DirentReader> g_reader{nullptr};
std::atomic<PrefetchWatcher> g_watcher{nullptr};
std::atomic<size_t> g_forcedBudget{0};
std::atomic<unsigned> g_forcedThreads{0};
std::atomic<unsigned> g_alive{0};
std::mutex g_lastMutex;
PrefetchOfLastWalk g_last;

bool mayReadFrom(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  return isLocalFilesystem(fd) && static_cast<int64_t>(static_cast<uint32_t>(fs.f_type)) != kFuse;
}

}  // namespace

Prefetch::Prefetch(WalkContext& walk, unsigned threads, size_t budget)
    : m_walk(walk),
      m_threads(g_forcedThreads.load() ? std::min(threads, g_forcedThreads.load()) : threads),
      m_budget(g_forcedBudget.load() ? g_forcedBudget.load() : budget) {}

Prefetch::~Prefetch() {
  stop();
  std::lock_guard lock(g_lastMutex);
  g_last = PrefetchOfLastWalk{m_started, m_folders, m_peak, m_dropped};
}

void Prefetch::afterListing(bool slow, unsigned& slowInARow) {
  if (m_threads == 0) return;
  slowInARow = slow ? slowInARow + 1 : 0;
  if (slowInARow == kSlowInARow || g_forcedBudget.load() != 0) start();
}

void Prefetch::start() {
  std::lock_guard lock(m_mutex);
  if (m_state.load() != State::Waiting) return;
  m_state.store(State::Reading);
  m_root = m_walk.rootDescriptor;
  if (!m_root || !mayReadFrom(m_root->get())) return;
  try {
    // Reserved once, and only touched as it fills: no thread allocates
    // while it reads.
    m_stack.reserve(m_budget);
    m_running.reserve(m_threads);
  } catch (const std::bad_alloc&) {
    return;
  }
  pushLocked(".", 1);
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  ::pthread_attr_setstacksize(&attr, kStack);
  for (unsigned i = 0; i < m_threads; ++i) {
    pthread_t thread;
    // Fewer threads when the system cannot make them all.
    if (::pthread_create(&thread, &attr, &Prefetch::threadMain, this) != 0) break;
    m_running.push_back(thread);
    ++m_started;
  }
  ::pthread_attr_destroy(&attr);
}

void Prefetch::stop() {
  std::vector<pthread_t> threads;
  {
    std::lock_guard lock(m_mutex);
    m_state.store(State::Stopped);
    threads.swap(m_running);
    m_more.notify_all();
  }
  for (const pthread_t thread : threads) ::pthread_join(thread, nullptr);
  std::lock_guard lock(m_mutex);
  std::string().swap(m_stack);
}

void* Prefetch::threadMain(void* prefetch) {
  g_alive.fetch_add(1);
  static_cast<Prefetch*>(prefetch)->run();
  g_alive.fetch_sub(1);
  return nullptr;
}

void Prefetch::run() noexcept {
  char path[kLongestPath + 1];
  size_t length = 0;
  while (take(path, length)) {
    read(path, length);
    std::lock_guard lock(m_mutex);
    --m_reading;
    if (m_reading == 0 && m_stack.empty()) m_more.notify_all();
  }
}

// The next folder to read into path, the last found; false once the tree
// is read or it stops.
bool Prefetch::take(char (&path)[kLongestPath + 1], size_t& length) {
  std::unique_lock lock(m_mutex);
  m_more.wait(lock, [&] { return m_state.load() == State::Stopped || !m_stack.empty() || m_reading == 0; });
  if (m_state.load() == State::Stopped || m_stack.empty()) return false;
  uint16_t stored;
  std::memcpy(&stored, m_stack.data() + m_stack.size() - sizeof stored, sizeof stored);
  length = stored;
  const size_t from = m_stack.size() - sizeof stored - length;
  std::memcpy(path, m_stack.data() + from, length);
  path[length] = '\0';
  m_stack.resize(from);
  ++m_reading;
  return true;
}

// Reads the folder at path below the start folder to its end, pushing the
// paths of its subfolders.
void Prefetch::read(const char* path, size_t length) {
  std::optional<FdResult> opened =
      openat2IfUsable(m_root->get(), path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, kResolve);
  if (!opened) {
    // Without openat2() a path could not be kept within the tree.
    std::lock_guard lock(m_mutex);
    m_state.store(State::Stopped);
    m_more.notify_all();
    return;
  }
  if (!opened->ok()) {
    std::lock_guard lock(m_mutex);
    ++m_dropped;
    return;
  }
  if (const PrefetchWatcher watcher = g_watcher.load()) watcher(path);
  const UniqueFd fd = opened->take();
  const DirentReader reader = g_reader.load(std::memory_order_relaxed);
  // A subfolder's path: this one's and its name, or its name alone below
  // the start folder.
  char child[kLongestPath + 1];
  const bool atRoot = length == 1 && path[0] == '.';
  const size_t prefix = atRoot ? 0 : length + 1;
  std::memcpy(child, path, length);
  child[length] = '/';
  alignas(LinuxDirent64) char buffer[kBufferSize];
  while (m_state.load(std::memory_order_relaxed) != State::Stopped) {
    const long n =
        reader ? reader(fd.get(), buffer, sizeof buffer) : ::syscall(SYS_getdents64, fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (isDotOrDotDot(name)) continue;
      unsigned char type = d->d_type;
      if (type == DT_UNKNOWN) {
        // As the walk does: the kind looked up, never through a link nor
        // into an automount point.
        struct statx stx;
        if (::statx(fd.get(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) == 0 &&
            (stx.stx_mask & STATX_TYPE) && S_ISDIR(stx.stx_mode))
          type = DT_DIR;
      }
      if (type != DT_DIR) continue;
      const size_t length = nameLength(d);
      if (prefix + length > kLongestPath) continue;
      std::copy_n(name, length, child + prefix);
      push(child, prefix + length);
    }
  }
  std::lock_guard lock(m_mutex);
  ++m_folders;
}

void Prefetch::push(const char* path, size_t length) {
  {
    std::lock_guard lock(m_mutex);
    if (!pushLocked(path, length)) return;
  }
  m_more.notify_one();
}

// Pushes path while it fits in the budget, as its bytes and then their
// count, so that the last pushed can be taken from the end; else drops it.
bool Prefetch::pushLocked(const char* path, size_t length) {
  const auto stored = static_cast<uint16_t>(length);
  if (m_state.load() == State::Stopped || m_stack.size() + length + sizeof stored > m_budget) {
    ++m_dropped;
    return false;
  }
  // Within the capacity reserved: never allocates.
  m_stack.append(path, length);
  m_stack.append(reinterpret_cast<const char*>(&stored), sizeof stored);
  m_peak = std::max(m_peak, m_stack.size());
  return true;
}

PrefetchOfLastWalk prefetchOfLastWalk() {
  std::lock_guard lock(g_lastMutex);
  return g_last;
}
void forcePrefetch(size_t budget, unsigned threads) {
  g_forcedBudget.store(budget);
  g_forcedThreads.store(budget ? threads : 0);
}
void setPrefetchDirentReader(DirentReader reader) { g_reader.store(reader); }
void setPrefetchWatcher(PrefetchWatcher watcher) { g_watcher.store(watcher); }
unsigned prefetchThreadsAlive() { return g_alive.load(); }

}  // namespace ombrix
