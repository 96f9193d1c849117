// SPDX-License-Identifier: MIT
#include "walk/folderlisting.h"

#include <ombrix/namecodec.h>

#include <algorithm>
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
constexpr size_t kBufferSize = 64 * 1024;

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

bool FolderListing::read(int fd, const NamePattern& pattern, bool keepFolders) {
  m_names.clear();
  m_entries.clear();
  if (m_buffer.empty()) m_buffer.resize(kBufferSize);
  bool any = false;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, m_buffer.data(), m_buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return any;
    }
    any = true;
    if (n == 0) return true;
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(m_buffer.data() + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const size_t length = std::char_traits<char>::length(name);
      EntryKind kind = kindOfType(d->d_type);
      const std::string_view view(name, length);
      if (kind == EntryKind::Unknown) {
        // Only a folder or a match needs its kind; spare the others a lookup.
        if (!keepFolders && !pattern.matches(view)) continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = kindOfMode(st.st_mode);
      }
      if (kind == EntryKind::Folder ? !keepFolders : !pattern.matches(view)) continue;
      m_entries.push_back(Entry{static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(length), kind});
      m_names.append(name, length);
    }
  }
}

QString childPath(const QString& path, const QString& name) {
  return path.size() == 1 && path.at(0) == QLatin1Char('/') ? path + name : path + QLatin1Char('/') + name;
}

FolderResult listOpenFolder(UniqueFd fd, QString path, const ListingRules& rules, FolderListing& scratch) {
  FolderResult result;
  result.path = std::move(path);
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return result;
  result.id = FolderId{st.st_dev, st.st_ino};
  if (rules.mounts && !rules.mounts->isLocal(st.st_dev)) return result;
  if (!scratch.read(fd.get(), *rules.pattern, rules.includeSubfolders)) return result;
  result.listed = true;

  std::vector<const FolderListing::Entry*> matches, folders;
  for (const FolderListing::Entry& e : scratch.entries())
    (e.kind == EntryKind::Folder ? folders : matches).push_back(&e);
  const auto byName = [&scratch](const FolderListing::Entry* a, const FolderListing::Entry* b) {
    return scratch.name(*a) < scratch.name(*b);
  };
  std::sort(matches.begin(), matches.end(), byName);
  result.matches.reserve(matches.size());
  for (const FolderListing::Entry* e : matches)
    result.matches.push_back(makeFileRecord(result.path, decodeName(scratch.name(*e)), e->kind));
  if (!folders.empty()) {
    std::sort(folders.begin(), folders.end(), byName);
    result.subfolders.reserve(folders.size());
    for (const FolderListing::Entry* e : folders) result.subfolders.emplace_back(scratch.name(*e));
    result.fd = std::make_shared<UniqueFd>(std::move(fd));
  }
  return result;
}

FolderResult listFolder(int parentFd, const std::string& name, QString path, const ListingRules& rules,
                        FolderListing& scratch) {
  UniqueFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    FolderResult result;  // gone, unreadable, or no longer a folder
    result.path = std::move(path);
    return result;
  }
  return listOpenFolder(std::move(fd), std::move(path), rules, scratch);
}

}  // namespace ombrix
