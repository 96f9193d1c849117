// SPDX-License-Identifier: MIT
#include "walk/folderlisting.h"

#include "records/uniquefd.h"
#include "walk/folderlisting_testing.h"
#include "walk/linuxdirent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ombrix {

namespace {

// Large enough that a folder of a few hundred entries comes in one call.
constexpr size_t kBufferSize = size_t{32} * 1024;
constexpr uint64_t kMaxReserve = uint64_t{64} << 20;

// A part of a folder read in parts is at least this much of the folder:
// some 15,000 entries, read in some 10 ms, against the 50 us or so that a
// thread and a descriptor of its own take, and the one call's worth of
// entries past its end that it reads and drops.
constexpr uint64_t kPartBytes = uint64_t{512} * 1024;
// At most this many parts, and so descriptors, for one folder.
constexpr uint64_t kMaxParts = 64;
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();
// How often the caller does its other duties while it waits for parts.
constexpr std::chrono::milliseconds kPartsWaitSlice{1};

std::atomic<DirentReader> g_reader{nullptr};
std::atomic<HashOrderProbe> g_probe{nullptr};
std::atomic<FolderSeeker> g_seeker{nullptr};

long readDirents(int fd, char* buffer, size_t size) {
  const DirentReader reader = g_reader.load(std::memory_order_relaxed);
  return reader ? reader(fd, buffer, size) : ::syscall(SYS_getdents64, fd, buffer, size);
}

HashOrder orderOf(int fd) {
  const HashOrderProbe probe = g_probe.load(std::memory_order_relaxed);
  return probe ? probe(fd) : hashOrderOf(fd);
}

bool seekTo(int fd, uint64_t position) {
  const FolderSeeker seeker = g_seeker.load(std::memory_order_relaxed);
  return seeker ? seeker(fd, position) : seekFolder(fd, position);
}

EntryKind kindOfType(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::Regular;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    case DT_UNKNOWN: return EntryKind::Unknown;
    default: return EntryKind::Other;
  }
}

}  // namespace

int FolderListing::read(int fd, EntryFilter::Folder& decide, uint64_t folderSize) {
  m_exports.clear();
  const int error = readEntries(fd, decide, folderSize);
  resolveExports(decide);
  return error;
}

// The files that are matches if they export a matching name are decided
// once the folder is read, all at once, so that they can be read in
// parallel.
void FolderListing::resolveExports(EntryFilter::Folder& decide) {
  if (!decide.readsExports()) return;
  std::vector<EntryFilter::Folder::Candidate>& candidates = m_candidates;
  candidates.clear();
  for (const Entry& e : m_kept.entries)
    if (e.role == EntryRole::MatchIfExports) candidates.push_back({name(e), false, nullptr});
  if (candidates.empty()) return;
  decide.resolveExports(candidates);
  auto candidate = candidates.begin();
  for (size_t i = 0; i < m_kept.entries.size(); ++i) {
    Entry& e = m_kept.entries[i];
    if (e.role != EntryRole::MatchIfExports) continue;
    e.role = candidate->matched ? EntryRole::Match : EntryRole::Skipped;
    if (candidate->matched) {
      ++m_kept.matches;
      m_exports.emplace_back(i, std::move(candidate->exports));
    }
    ++candidate;
  }
}

std::shared_ptr<CExportList> FolderListing::exports(size_t index) const {
  const auto at = std::lower_bound(m_exports.begin(), m_exports.end(), index,
                                   [](const auto& entry, size_t i) { return entry.first < i; });
  return at != m_exports.end() && at->first == index ? at->second : nullptr;
}

int FolderListing::readEntries(int fd, EntryFilter::Folder& decide, uint64_t folderSize) {
  // A search without options decides by a value kept in registers.
  if (const std::optional<PlainDecision> plain = decide.plain()) {
    const PlainDecision simple = *plain;
    return readEntriesWith(
        fd, folderSize,
        [simple](std::string_view name, EntryKind& kind, uint64_t& inode) { return simple.decide(name, kind, inode); },
        decide);
  }
  return readEntriesWith(
      fd, folderSize,
      [&decide](std::string_view name, EntryKind& kind, uint64_t& inode) { return decide.decide(name, kind, inode); },
      decide);
}

template <typename Decide>
int FolderListing::readEntriesWith(int fd, uint64_t folderSize, const Decide& decide, EntryFilter::Folder& folder) {
  m_kept.clear();
  m_started = false;
  m_reads = 0;
  m_parts = 1;
  if (m_buffer.empty()) m_buffer.resize(kBufferSize);
  // A folder's size bounds the bytes of its names, and each entry takes at
  // least a dozen of them (a small header, a name and padding). Reserved
  // memory is only touched as it fills; the ceiling keeps a filesystem that
  // reports nonsense from reserving much.
  const auto expected = static_cast<size_t>(std::min<uint64_t>(folderSize, kMaxReserve));
  if (expected > m_kept.names.capacity()) m_kept.names.reserve(expected);
  if (expected / 12 > m_kept.entries.capacity()) m_kept.entries.reserve(expected / 12);
  bool mayPart = true;
  uint64_t position = 0;  // of the entry to read next
  for (;;) {
    if (m_reads >= 2 && m_meanwhile && !m_meanwhile()) return ECANCELED;
    // Two full calls tell a folder worth a look at its order.
    if (m_reads == 2 && mayPart) {
      mayPart = false;
      int error = 0;
      const Parted parted = readInParts(fd, position, decide, folder, error);
      if (parted == Parted::Read) return error;
      if (parted == Parted::Unordered) {
        // Read again from the start, in one part.
        m_kept.clear();
        m_reads = 0;
        if (!seekTo(fd, 0)) return errno;
        continue;
      }
    }
    const long n = readDirents(fd, m_buffer.data(), m_buffer.size());
    ++m_reads;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    m_started = true;
    if (n == 0) return 0;
    keep(m_buffer.data(), n, decide, m_kept, position, kNoEnd, /*ranged=*/false);
  }
}

// One range of positions of a folder read in parts, [from, to), and what
// its read came to.
struct FolderListing::Part {
  int fd = -1;
  UniqueFd own;  // for each part but the first, which is read through the caller's
  uint64_t from = 0;
  uint64_t to = kNoEnd;
  Kept ownKept;
  Kept* into = nullptr;  // where the entries go, when not ownKept
  unsigned reads = 0;
  int error = 0;
  bool unordered = false;
  bool outOfMemory = false;
  std::thread thread;
  Kept& kept() { return into ? *into : ownKept; }
};

// What the threads of one read in parts share: a part's thread counts
// itself out when its part is read, and each one stops when asked.
struct FolderListing::PartsRun {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable done;
  size_t running = 0;
};

// Reads the rest of the folder fd, from position on, in parts, when it is
// in hash order and large enough, and spare threads are to be had. No
// when it is not read in parts; then nothing has changed.
template <typename Decide>
FolderListing::Parted FolderListing::readInParts(int fd, uint64_t position, const Decide& decide,
                                                 EntryFilter::Folder& folder, int& error) {
  const HashOrder order = orderOf(fd);
  if (!order.hashed() || position >= order.end) return Parted::No;
  // Positions are hashes, so the part of the folder not yet read is about
  // the part of the positions above position.
  const auto left =
      static_cast<uint64_t>(static_cast<unsigned __int128>(order.size) * (order.end - position) / order.end);
  const uint64_t wanted = std::min<uint64_t>(left / kPartBytes, kMaxParts);
  if (wanted < 2) return Parted::No;
  const EntryFilter::SpareThreads spare = folder.spareThreads(static_cast<int>(wanted) - 1);
  std::vector<Part> parts(1);
  parts.reserve(static_cast<size_t>(spare.count()) + 1);
  for (int i = 0; i < spare.count(); ++i) {
    // The same folder, not its name: "." of a descriptor.
    UniqueFd more(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!more.valid()) break;  // out of descriptors: fewer parts
    Part& part = parts.emplace_back();
    part.own = std::move(more);
    part.fd = part.own.get();
  }
  if (parts.size() < 2) return Parted::No;
  const uint64_t span = order.end - position;
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i].from = position + static_cast<uint64_t>(static_cast<unsigned __int128>(span) * i / parts.size());
    if (i > 0) parts[i - 1].to = parts[i].from;
    if (i > 0 && !seekTo(parts[i].fd, parts[i].from)) return Parted::No;
  }
  parts[0].fd = fd;
  parts[0].into = &m_kept;
  m_parts = static_cast<unsigned>(parts.size());
  PartsRun run;
  // However this ends, no part's thread outlives it.
  struct Joiner {
    std::vector<Part>& parts;
    PartsRun& run;
    ~Joiner() {
      run.stop = true;
      for (Part& part : parts)
        if (part.thread.joinable()) part.thread.join();
    }
  } joiner{parts, run};
  for (size_t i = 1; i < parts.size(); ++i) {
    {
      const std::lock_guard<std::mutex> lock(run.mutex);
      ++run.running;
    }
    try {
      parts[i].thread = std::thread([this, &part = parts[i], &decide, &run] {
        readPart(part, decide, run, /*onCaller=*/false);
        const std::lock_guard<std::mutex> lock(run.mutex);
        --run.running;
        run.done.notify_one();
      });
    } catch (const std::system_error&) {
      // No thread: this one reads the part after its own.
      const std::lock_guard<std::mutex> lock(run.mutex);
      --run.running;
    }
  }
  readPart(parts[0], decide, run, /*onCaller=*/true);
  for (size_t i = 1; i < parts.size(); ++i)
    if (!parts[i].thread.joinable()) readPart(parts[i], decide, run, /*onCaller=*/true);
  waitForParts(run);
  for (Part& part : parts)
    if (part.thread.joinable()) part.thread.join();

  unsigned longest = 0;
  bool unordered = false, outOfMemory = false;
  error = 0;
  for (const Part& part : parts) {
    longest = std::max(longest, part.reads);
    unordered = unordered || part.unordered;
    outOfMemory = outOfMemory || part.outOfMemory;
    if (error == 0) error = part.error;
  }
  m_reads += longest;
  if (outOfMemory) throw std::bad_alloc();
  if (run.stop) error = ECANCELED;
  if (unordered && error == 0) {
    m_parts = 1;
    return Parted::Unordered;
  }
  for (size_t i = 1; i < parts.size(); ++i) m_kept.append(parts[i].ownKept);
  return Parted::Read;
}

// Reads one part to the end of its range, or of the folder for the last.
// On the caller's thread, between its calls for entries, the caller does
// its other duties; each part stops once asked to.
template <typename Decide>
void FolderListing::readPart(Part& part, const Decide& decide, PartsRun& run, bool onCaller) {
  try {
    std::vector<char> own;
    if (!onCaller) own.resize(kBufferSize);
    char* const buffer = onCaller ? m_buffer.data() : own.data();
    uint64_t position = part.from;
    for (;;) {
      if (run.stop.load(std::memory_order_relaxed) || (onCaller && m_meanwhile && !m_meanwhile())) {
        run.stop = true;
        part.error = ECANCELED;
        return;
      }
      const long n = readDirents(part.fd, buffer, kBufferSize);
      ++part.reads;
      if (n < 0) {
        if (errno == EINTR) continue;
        part.error = errno;
        return;
      }
      if (n == 0) return;
      const Range range = keep(buffer, n, decide, part.kept(), position, part.to, /*ranged=*/true);
      if (range == Range::Unordered) part.unordered = true;
      if (range != Range::More) return;
    }
  } catch (const std::bad_alloc&) {
    part.outOfMemory = true;
  }
}

// Waits for the parts read on other threads, the caller doing its other
// duties meanwhile, and asks them to stop when those say so.
void FolderListing::waitForParts(PartsRun& run) {
  std::unique_lock<std::mutex> lock(run.mutex);
  const auto allDone = [&] { return run.running == 0; };
  if (!m_meanwhile) {
    run.done.wait(lock, allDone);
    return;
  }
  while (!run.done.wait_for(lock, kPartsWaitSlice, allDone)) {
    if (run.stop) continue;
    lock.unlock();
    const bool goOn = m_meanwhile();
    lock.lock();
    if (!goOn) run.stop = true;
  }
}

// Keeps the entries of buffer [0, size) that decide gives a role; position
// is that of the next entry, which the entry before it gives. For a part
// (ranged), only those below end, in rising positions.
template <typename Decide>
FolderListing::Range FolderListing::keep(const char* buffer, long size, const Decide& decide, Kept& into,
                                         uint64_t& position, uint64_t end, bool ranged) {
  for (long at = 0; at < size;) {
    const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
    at += d->d_reclen;
    if (ranged) {
      if (position >= end) return Range::Done;
      if (static_cast<uint64_t>(d->d_off) < position) return Range::Unordered;
    }
    position = static_cast<uint64_t>(d->d_off);
    const char* name = d->d_name;
    if (isDotOrDotDot(name)) continue;
    const size_t length = nameLength(d);
    EntryKind kind = kindOfType(d->d_type);
    uint64_t inode = d->d_ino;
    const EntryRole role = decide(std::string_view(name, length), kind, inode);
    if (role != EntryRole::Skipped) into.add(std::string_view(name, length), kind, role, inode);
  }
  return ranged && position >= end ? Range::Done : Range::More;
}

void FolderListing::Kept::clear() {
  names.clear();
  entries.clear();
  matches = 0;
  children = 0;
}

void FolderListing::Kept::add(std::string_view name, EntryKind kind, EntryRole role, uint64_t inode) {
  matches += isMatch(role);
  children += isChild(role);
  entries.push_back(Entry{static_cast<uint32_t>(names.size()), static_cast<uint16_t>(name.size()), kind, role, inode});
  names.append(name);
}

void FolderListing::Kept::append(const Kept& more) {
  const auto base = static_cast<uint32_t>(names.size());
  names += more.names;
  entries.reserve(entries.size() + more.entries.size());
  for (Entry e : more.entries) {
    e.offset += base;
    entries.push_back(e);
  }
  matches += more.matches;
  children += more.children;
}

void FolderListing::start() {
  m_kept.clear();
  m_exports.clear();
  m_started = true;
}

void FolderListing::offer(std::string_view name, EntryKind kind, uint64_t inode, EntryFilter::Folder& decide) {
  const EntryRole role = decide.decide(name, kind, inode);
  if (role != EntryRole::Skipped) m_kept.add(name, kind, role, inode);
}

void FolderListing::finish(EntryFilter::Folder& decide) { resolveExports(decide); }

void FolderListing::keepOnly(EntryFilter::Folder& decide) {
  m_kept.matches = 0;
  m_kept.children = 0;
  m_exports.clear();
  size_t kept = 0;
  char name[256];
  for (Entry e : m_kept.entries) {
    // The decision may look the entry up by name, which needs its NUL.
    std::memcpy(name, m_kept.names.data() + e.offset, e.length);
    name[e.length] = '\0';
    e.role = decide.decide(std::string_view(name, e.length), e.kind, e.inode);
    if (e.role == EntryRole::Skipped) continue;
    m_kept.matches += isMatch(e.role);
    m_kept.children += isChild(e.role);
    m_kept.entries[kept++] = e;
  }
  m_kept.entries.resize(kept);
  resolveExports(decide);
}

void FolderListing::trim(size_t bytes) {
  if (m_kept.names.capacity() > bytes) std::string().swap(m_kept.names);
  if (m_kept.entries.capacity() * sizeof(Entry) > bytes) std::vector<Entry>().swap(m_kept.entries);
}

void setDirentReader(DirentReader reader) { g_reader.store(reader); }
void setFolderOrder(HashOrderProbe probe, FolderSeeker seeker) {
  g_probe.store(probe);
  g_seeker.store(seeker);
}
bool direntReaderReplaced() { return g_reader.load(std::memory_order_relaxed) != nullptr; }

}  // namespace ombrix
