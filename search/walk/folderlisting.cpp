// SPDX-License-Identifier: MIT
#include "walk/folderlisting.h"

#include "walk/folderlisting_testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix {

namespace {

// The kernel's record, as getdents64 fills the buffer.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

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

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

int FolderListing::read(int fd, const EntryChoice& choice, uint64_t folderSize) {
  m_names.clear();
  m_entries.clear();
  m_started = false;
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
    const long n = reader ? reader(fd, m_buffer.data(), m_buffer.size())
                          : ::syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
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
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const size_t length = std::char_traits<char>::length(name);
      EntryKind kind = kindOfType(d->d_type);
      uint64_t inode = d->d_ino;
      const std::string_view view(name, length);
      if (kind == EntryKind::Unknown) {
        // Only a wanted entry needs its kind; spare the others a lookup.
        if (!choice.mayWant(view)) continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kindOfMode(st.st_mode);
        inode = st.st_ino;
      }
      const uint8_t roles = choice.roleOf(view, kind);
      if (roles == EntryChoice::Ignore) continue;
      m_entries.push_back(
          Entry{static_cast<uint32_t>(m_names.size()), static_cast<uint16_t>(length), kind, roles, inode});
      m_names.append(name, length);
    }
  }
}

void FolderListing::start() {
  m_names.clear();
  m_entries.clear();
  m_started = true;
}

void FolderListing::offer(std::string_view name, EntryKind kind, uint64_t inode, const EntryChoice& choice) {
  const uint8_t roles = choice.roleOf(name, kind);
  if (roles == EntryChoice::Ignore) return;
  m_entries.push_back(
      Entry{static_cast<uint32_t>(m_names.size()), static_cast<uint16_t>(name.size()), kind, roles, inode});
  m_names.append(name);
}

void FolderListing::keepOnly(const EntryChoice& choice) {
  size_t kept = 0;
  for (Entry e : m_entries) {
    e.roles = choice.roleOf(name(e), e.kind);
    if (e.roles != EntryChoice::Ignore) m_entries[kept++] = e;
  }
  m_entries.resize(kept);
}

void FolderListing::trim(size_t bytes) {
  if (m_names.capacity() > bytes) std::string().swap(m_names);
  if (m_entries.capacity() * sizeof(Entry) > bytes) std::vector<Entry>().swap(m_entries);
}

void setDirentReader(DirentReader reader) { g_reader.store(reader); }

}  // namespace ombrix
