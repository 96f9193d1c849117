// SPDX-License-Identifier: MIT
#include "records/pinnedentry.h"

#include "records/kernelfiles.h"
#include "records/longpath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ombrix {

namespace {

// Holds one entry by an O_PATH descriptor and asks about it through that descriptor, so a rename
// at its path does not switch files midway. open() or openTarget() fills the object; linkText(),
// writable() and openForReading() then work on what is held. keep() reserves room in g_inUse
// against g_limit, both shared by all objects, and close() gives it back, which is why opening and
// move assignment call close() first.
std::atomic<int> g_limit{PinnedEntry::kDefaultLimit};
std::atomic<int> g_inUse{0};

// The empty name with AT_EMPTY_PATH asks about fd itself, so no path is looked up again. Returns 0
// or the errno.
int statusOf(int fd, struct statx& stx) {
  const int flags = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT;
  return ::statx(fd, "", flags, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0 ? 0 : errno;
}

}  // namespace

PinnedEntry& PinnedEntry::operator=(PinnedEntry&& other) noexcept {
  if (this == &other) return *this;
  close();
  m_entry = std::move(other.m_entry);
  m_folder = std::move(other.m_folder);
  m_path = std::move(other.m_path);
  m_followed = std::exchange(other.m_followed, false);
  // The reservation moves along with the descriptors: g_inUse stays as it is, and other's close()
  // has nothing left to subtract.
  m_kept = std::exchange(other.m_kept, 0);
  return *this;
}

int PinnedEntry::open(const QByteArray& path, struct statx& stx) {
  close();
  EntryHandle handle(path, EntryHandle::Reach::ThroughFolder);
  if (!handle.ok()) return handle.error();
  FdResult entry = FdResult::ofCall(::openat(handle.folderFd(), handle.name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.ok()) return entry.error();
  // entry is still a local here, so a failed status closes it and leaves this object closed.
  if (const int error = statusOf(entry.get(), stx)) return error;
  m_entry = entry.take();
  m_path = path;
  if (S_ISLNK(stx.stx_mode)) m_folder = handle.takeFolderFd();
  return 0;
}

int PinnedEntry::openTarget(const PinnedEntry& link, const QByteArray& path, struct statx& stx) {
  close();
  // link must be another object than this one, as close() above would have emptied its folder.
  // Only links hold a folder, so anything else ends here.
  if (!link.m_folder.valid()) return EINVAL;
  struct statx linkStatus;
  if (const int error = statusOf(link.m_entry.get(), linkStatus)) return error;
  const QByteArray text = link.linkText(static_cast<qint64>(linkStatus.stx_size));
  if (text.isEmpty()) return ENOENT;
  // A relative link text counts from the folder holding the link, not from the current folder.
  FdResult target = FdResult::ofCall(::openat(link.m_folder.get(), text.constData(), O_PATH | O_CLOEXEC));
  if (!target.ok()) return target.error();
  if (const int error = statusOf(target.get(), stx)) return error;
  m_entry = target.take();
  m_path = path;
  m_followed = true;
  return 0;
}

QByteArray PinnedEntry::linkText(qint64 sizeHint) const {
  if (!m_folder.valid()) return {};
  // The size the status reports is a hint only: some filesystems report 0,
  // a damaged one anything at all. Link texts are shorter than PATH_MAX.
  std::vector<char> buffer(static_cast<size_t>(std::clamp<qint64>(sizeHint, 255, PATH_MAX)) + 1);
  for (;;) {
    const ssize_t n = ::readlinkat(m_entry.get(), "", buffer.data(), buffer.size());
    if (n < 0) return {};
    // A full buffer may mean a cut text, so only a shorter result is taken. With hint 0 the buffer
    // is 256 bytes; a 300-byte text fills it, and the next read with 512 returns all 300.
    if (static_cast<size_t>(n) < buffer.size()) return QByteArray(buffer.data(), n);
    if (buffer.size() > size_t{16} * PATH_MAX) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool PinnedEntry::writable() const {
  // AT_EACCESS asks for the effective user, whose rights an actual open would use.
  if (::faccessat(m_entry.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) == 0) return true;
  return !(errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY);
}

FdResult PinnedEntry::openForReading() const {
  struct stat held;
  if (!m_entry.valid() || ::fstat(m_entry.get(), &held) != 0) return FdResult::failure(EBADF);
  // The kind is checked on the held descriptor before any real open, so a FIFO or device is never
  // opened by way of /proc.
  if (!S_ISREG(held.st_mode) || madeOnReading(m_entry.get())) return FdResult::failure(EINVAL);
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_entry.get());
  FdResult viaProc = FdResult::ofCall(::open(proc, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (viaProc.ok() || viaProc.error() != ENOENT) return viaProc;

  // No /proc: open by name, and keep what opens only when it is the file held.
  EntryHandle handle(m_path);
  if (!handle.ok()) return FdResult::failure(handle.error());
  const int follow = m_followed ? 0 : O_NOFOLLOW;
  FdResult byName = FdResult::ofCall(
      ::openat(handle.folderFd(), handle.name(), O_RDONLY | follow | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!byName.ok()) return byName;
  struct stat opened;
  // The name may lead to another file by now; device and inode together tell whether it does.
  if (::fstat(byName.get(), &opened) != 0 || opened.st_dev != held.st_dev || opened.st_ino != held.st_ino)
    return FdResult::failure(ENOENT);
  return byName;
}

bool PinnedEntry::keep() {
  if (!m_entry.valid()) return false;
  if (m_kept > 0) return true;
  const int wanted = m_folder.valid() ? 2 : 1;
  int used = g_inUse.load();
  do {
    // A failed exchange reloads used, so the limit is checked again against the new count. With 63
    // of 64 in use, a link, needing 2, is closed, while a plain file still fits.
    if (used + wanted > g_limit.load()) {
      close();
      return false;
    }
  } while (!g_inUse.compare_exchange_weak(used, used + wanted));
  m_kept = wanted;
  return true;
}

void PinnedEntry::close() {
  m_entry.reset();
  m_folder.reset();
  m_path.clear();
  m_followed = false;
  // Subtracted after the descriptors are closed, so no other thread takes the room while they are
  // still open.
  if (m_kept > 0) g_inUse.fetch_sub(m_kept);
  m_kept = 0;
}

void PinnedEntry::setLimit(int limit) { g_limit.store(std::max(limit, 0)); }
int PinnedEntry::limit() { return g_limit.load(); }
int PinnedEntry::inUse() { return g_inUse.load(); }

// Only the kind bits of the mode are compared; a permission change shows in the change time
// anyway.
bool sameUnchangedFile(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino &&
         (a.stx_mode & S_IFMT) == (b.stx_mode & S_IFMT) && a.stx_size == b.stx_size &&
         a.stx_ctime.tv_sec == b.stx_ctime.tv_sec && a.stx_ctime.tv_nsec == b.stx_ctime.tv_nsec;
}

}  // namespace ombrix
