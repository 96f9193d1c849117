// SPDX-License-Identifier: MIT
#include "records/longpath.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix {

int openLongPath(const QByteArray& path, int flags) {
  // A NUL would silently cut the path short and reach another file.
  if (path.contains('\0')) {
    errno = ENOENT;
    return -1;
  }
  int fd = ::openat(AT_FDCWD, path.constData(), flags, 0);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;

  // Too long for one call: open the path a piece shorter than PATH_MAX at a
  // time, each piece relative to the folder the last one reached. Every
  // piece but the last is opened as a folder with symbolic links followed,
  // so the path means what it would mean to the kernel in one piece.
  const char* data = path.constData();
  const qsizetype size = path.size();
  qsizetype pos = 0;
  int folderFd = AT_FDCWD;
  while (size - pos >= PATH_MAX) {
    qsizetype cut = -1;
    for (qsizetype i = pos + PATH_MAX - 1; i >= pos; --i) {
      if (data[i] == '/') {
        cut = i;
        break;
      }
    }
    if (cut < 0) {
      if (folderFd != AT_FDCWD) ::close(folderFd);
      errno = ENAMETOOLONG;
      return -1;
    }
    QByteArray piece = cut == pos ? QByteArray("/") : path.mid(pos, cut - pos);
    int next = ::openat(folderFd, piece.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int saved = errno;
    if (folderFd != AT_FDCWD) ::close(folderFd);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    folderFd = next;
    pos = cut + 1;
    while (pos < size && data[pos] == '/') ++pos;
  }
  const char* rest = pos < size ? data + pos : ".";
  fd = ::openat(folderFd, rest, flags, 0);
  int saved = errno;
  if (folderFd != AT_FDCWD) ::close(folderFd);
  errno = saved;
  return fd;
}

namespace {

// openat2 with every symbolic link refused; false when the kernel has no
// openat2, in which case fd is untouched.
bool openNoLinks(int dirfd, const char* path, int flags, int& fd) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) return false;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
  const long r = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
  if (r < 0 && errno == ENOSYS) {
    missing.store(true, std::memory_order_relaxed);
    return false;
  }
  fd = static_cast<int>(r);
  return true;
}

// One component at a time, each opened without following a link.
int openComponents(int dirfd, std::string_view relative, int flags) {
  int at = dirfd;
  for (;;) {
    const size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    const bool last = slash == std::string_view::npos;
    const int fd =
        ::openat(at, name.c_str(), last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    if (at != dirfd) ::close(at);
    errno = saved;
    if (fd < 0 || last) return fd;
    at = fd;
    relative.remove_prefix(slash + 1);
  }
}

int openPiece(int dirfd, std::string_view piece, int flags) {
  const std::string path(piece);
  int fd = -1;
  if (openNoLinks(dirfd, path.c_str(), flags, fd)) return fd;
  return openComponents(dirfd, piece, flags);
}

}  // namespace

int openBeneath(int dirfd, std::string_view relative, int flags) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return -1;
  }
  // The kernel takes at most PATH_MAX bytes at once: longer paths go a
  // piece at a time, each piece ending at a separator.
  int at = dirfd;
  while (relative.size() >= PATH_MAX) {
    const size_t cut = relative.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos || cut == 0) {
      if (at != dirfd) ::close(at);
      errno = ENAMETOOLONG;
      return -1;
    }
    const int next = openPiece(at, relative.substr(0, cut), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    if (at != dirfd) ::close(at);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    at = next;
    relative.remove_prefix(cut + 1);
  }
  const int fd = openPiece(at, relative, flags);
  const int saved = errno;
  if (at != dirfd) ::close(at);
  errno = saved;
  return fd;
}

EntryHandle::EntryHandle(QByteArray path, Reach reach) : m_path(std::move(path)) {
  if (m_path.contains('\0')) {
    m_ok = false;
    errno = ENOENT;
    return;
  }
  if (reach == Reach::ByPath && m_path.size() < PATH_MAX) {
    m_name = m_path.constData();
    return;
  }
  qsizetype end = m_path.size();
  while (end > 1 && m_path[end - 1] == '/') --end;
  qsizetype slash = m_path.lastIndexOf('/', end - 1);
  QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_path.left(slash);
  m_path = m_path.mid(slash + 1, end - slash - 1);
  if (m_path.isEmpty()) m_path = ".";
  m_name = m_path.constData();
  m_folderFd = openLongPath(parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
  m_ok = m_folderFd >= 0;
}

int EntryHandle::takeFolderFd() {
  const int fd = m_folderFd;
  m_folderFd = AT_FDCWD;
  return fd;
}

EntryHandle::~EntryHandle() {
  if (m_folderFd >= 0) ::close(m_folderFd);
}

}  // namespace ombrix
