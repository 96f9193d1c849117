// SPDX-License-Identifier: MIT
#include "records/longpath.h"

#include "records/openat2.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/openat2.h>
#include <string>
#include <unistd.h>

namespace ombrix {

namespace {

// Opens a path of any length a piece of at most PATH_MAX - 1 bytes at a
// time, each piece ending at a separator and opened by openPiece(at, piece,
// flags) relative to the folder the last one reached, every piece but the
// last as a folder. at is the folder to start from.
template <typename OpenPiece>
FdResult openInPieces(int at, std::string_view path, int flags, OpenPiece openPiece) {
  UniqueFd reached;
  const auto from = [&] { return reached.valid() ? reached.get() : at; };
  while (path.size() >= PATH_MAX) {
    const size_t cut = path.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos) return FdResult::failure(ENAMETOOLONG);
    FdResult next =
        openPiece(from(), cut == 0 ? std::string_view("/") : path.substr(0, cut), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!next.ok()) return next;
    reached = next.take();
    path.remove_prefix(cut + 1);
    while (!path.empty() && path[0] == '/') path.remove_prefix(1);
  }
  return openPiece(from(), path.empty() ? std::string_view(".") : path, flags);
}

FdResult openFollowing(int at, std::string_view piece, int flags) {
  return FdResult::ofCall(::openat(at, std::string(piece).c_str(), flags, 0));
}

// One component at a time, each opened without following a link.
FdResult openComponents(int dirfd, std::string_view relative, int flags) {
  UniqueFd reached;
  for (;;) {
    const size_t slash = relative.find('/');
    const bool last = slash == std::string_view::npos;
    FdResult next = FdResult::ofCall(
        ::openat(reached.valid() ? reached.get() : dirfd, std::string(relative.substr(0, slash)).c_str(),
                 last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok() || last) return next;
    reached = next.take();
    relative.remove_prefix(slash + 1);
  }
}

FdResult openNoLinks(int dirfd, std::string_view piece, int flags) {
  const std::string path(piece);
  if (std::optional<FdResult> opened = openat2IfUsable(dirfd, path.c_str(), flags | O_NOFOLLOW,
                                                       RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH))
    return std::move(*opened);
  return openComponents(dirfd, piece, flags);
}

}  // namespace

FdResult openLongPath(const QByteArray& path, int flags) {
  // A NUL would silently cut the path short and reach another file.
  if (path.contains('\0')) return FdResult::failure(ENOENT);
  FdResult fd = FdResult::ofCall(::openat(AT_FDCWD, path.constData(), flags, 0));
  if (fd.ok() || fd.error() != ENAMETOOLONG) return fd;
  // Too long for one call. Every piece but the last is opened as a folder
  // with symbolic links followed, so the path means what it would mean to
  // the kernel in one piece.
  return openInPieces(AT_FDCWD, std::string_view(path.constData(), static_cast<size_t>(path.size())), flags,
                      openFollowing);
}

FdResult openBeneath(int dirfd, std::string_view relative, int flags) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return FdResult::failure(ENOENT);
  return openInPieces(dirfd, relative, flags, openNoLinks);
}

EntryHandle::EntryHandle(QByteArray path, Reach reach) : m_path(std::move(path)) {
  if (m_path.contains('\0')) {
    m_error = ENOENT;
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
  FdResult folder = openLongPath(parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
  m_error = folder.error();
  m_folder = folder.take();
}

}  // namespace ombrix
