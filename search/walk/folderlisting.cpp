// SPDX-License-Identifier: MIT
#include "walk/folderlisting.h"

#include "walk/folderlisting_testing.h"
#include "walk/linuxdirent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix {

namespace {

// Large enough that a folder of a few hundred entries comes in one call.
constexpr size_t kBufferSize = size_t{32} * 1024;
constexpr uint64_t kMaxReserve = uint64_t{64} << 20;

std::atomic<DirentReader> g_reader{nullptr};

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
  for (const Entry& e : m_entries)
    if (e.role == EntryRole::MatchIfExports) candidates.push_back({name(e), false, nullptr});
  if (candidates.empty()) return;
  decide.resolveExports(candidates);
  auto candidate = candidates.begin();
  for (size_t i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (e.role != EntryRole::MatchIfExports) continue;
    e.role = candidate->matched ? EntryRole::Match : EntryRole::Skipped;
    if (candidate->matched) {
      ++m_matchCount;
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
    return readEntriesWith(fd, folderSize, [simple](std::string_view name, EntryKind& kind, uint64_t& inode) {
      return simple.decide(name, kind, inode);
    });
  }
  return readEntriesWith(fd, folderSize, [&decide](std::string_view name, EntryKind& kind, uint64_t& inode) {
    return decide.decide(name, kind, inode);
  });
}

template <typename Decide>
int FolderListing::readEntriesWith(int fd, uint64_t folderSize, const Decide& decide) {
  m_names.clear();
  m_entries.clear();
  m_matchCount = 0;
  m_childCount = 0;
  m_started = false;
  m_reads = 0;
  if (m_buffer.empty()) m_buffer.resize(kBufferSize);
  // A folder's size bounds the bytes of its names, and each entry takes at
  // least a dozen of them (a small header, a name and padding). Reserved
  // memory is only touched as it fills; the ceiling keeps a filesystem that
  // reports nonsense from reserving much.
  const auto expected = static_cast<size_t>(std::min<uint64_t>(folderSize, kMaxReserve));
  if (expected > m_names.capacity()) m_names.reserve(expected);
  if (expected / 12 > m_entries.capacity()) m_entries.reserve(expected / 12);
  const DirentReader reader = g_reader.load(std::memory_order_relaxed);
  for (;;) {
    if (m_reads >= 2 && m_meanwhile && !m_meanwhile()) return ECANCELED;
    const long n = reader ? reader(fd, m_buffer.data(), m_buffer.size())
                          : ::syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
    ++m_reads;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    m_started = true;
    if (n == 0) return 0;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (isDotOrDotDot(name)) continue;
      const size_t length = nameLength(d);
      EntryKind kind = kindOfType(d->d_type);
      uint64_t inode = d->d_ino;
      const EntryRole role = decide(std::string_view(name, length), kind, inode);
      if (role == EntryRole::Skipped) continue;
      m_matchCount += isMatch(role);
      m_childCount += isChild(role);
      m_entries.push_back(
          Entry{static_cast<uint32_t>(m_names.size()), static_cast<uint16_t>(length), kind, role, inode});
      m_names.append(name, length);
    }
  }
}

void FolderListing::start() {
  m_names.clear();
  m_entries.clear();
  m_exports.clear();
  m_matchCount = 0;
  m_childCount = 0;
  m_started = true;
}

void FolderListing::offer(std::string_view name, EntryKind kind, uint64_t inode, EntryFilter::Folder& decide) {
  const EntryRole role = decide.decide(name, kind, inode);
  if (role == EntryRole::Skipped) return;
  m_matchCount += isMatch(role);
  m_childCount += isChild(role);
  m_entries.push_back(
      Entry{static_cast<uint32_t>(m_names.size()), static_cast<uint16_t>(name.size()), kind, role, inode});
  m_names.append(name);
}

void FolderListing::finish(EntryFilter::Folder& decide) { resolveExports(decide); }

void FolderListing::keepOnly(EntryFilter::Folder& decide) {
  m_matchCount = 0;
  m_childCount = 0;
  m_exports.clear();
  size_t kept = 0;
  char name[256];
  for (Entry e : m_entries) {
    // The decision may look the entry up by name, which needs its NUL.
    std::memcpy(name, m_names.data() + e.offset, e.length);
    name[e.length] = '\0';
    e.role = decide.decide(std::string_view(name, e.length), e.kind, e.inode);
    if (e.role == EntryRole::Skipped) continue;
    m_matchCount += isMatch(e.role);
    m_childCount += isChild(e.role);
    m_entries[kept++] = e;
  }
  m_entries.resize(kept);
  resolveExports(decide);
}

void FolderListing::trim(size_t bytes) {
  if (m_names.capacity() > bytes) std::string().swap(m_names);
  if (m_entries.capacity() * sizeof(Entry) > bytes) std::vector<Entry>().swap(m_entries);
}

void setDirentReader(DirentReader reader) { g_reader.store(reader); }
bool direntReaderReplaced() { return g_reader.load(std::memory_order_relaxed) != nullptr; }

}  // namespace ombrix
