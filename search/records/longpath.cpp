// SPDX-License-Identifier: MIT
#include "records/longpath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

EntryHandle::EntryHandle(const QByteArray& path, Reach reach) : m_path(path), m_folderFd(AT_FDCWD) {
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
