// SPDX-License-Identifier: MIT
#include "index/indexfolder.h"

#include "walk/localdrives.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace ombrix {

namespace {

// Settles where index files live, what they are called, which filesystems may have one and whose
// view an index holds. A reader gets the folder as it stands or not at all, while a writer first
// creates it and narrows its mode. The file names are made from the FilesystemId that
// indexableFilesystem() fills, so that call has to succeed first.
constexpr std::string_view kSuffix = ".index";
constexpr std::string_view kFreshSuffix = ".fresh";
constexpr std::string_view kTemporaryPrefix = ".new-";

bool trusted(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// HOME counts only when absolute; otherwise the effective user's passwd entry is asked. Empty when
// neither gives an absolute path. pw_dir points into buffer, so it is copied before returning.
QByteArray homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return QByteArray(home);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return QByteArray(found->pw_dir);
  return QByteArray();
}

// Device 0x801, fsid 0x1234 and type 0xef53 give 801-0000000000001234-ef53.
std::string baseName(const FilesystemId& fs) {
  char name[96];
  std::snprintf(name, sizeof name, "%llx-%016llx-%llx", static_cast<unsigned long long>(fs.device),
                static_cast<unsigned long long>(fs.fsid), static_cast<unsigned long long>(fs.type));
  return name;
}

// The strict > refuses a bare suffix and ensures that name[0] exists; the dot test keeps out
// temporary names.
bool endsWith(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix && name[0] != '.';
}

void mix(uint64_t& hash, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ull;
  }
}

}  // namespace

QByteArray defaultIndexFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return QByteArray(cache) + "/ombrix";
  const QByteArray home = homeFolder();
  if (home.isEmpty()) return QByteArray();
  return home + "/.cache/ombrix";
}

UniqueFd openIndexFolder(const QByteArray& path) {
  if (path.isEmpty()) return UniqueFd();
  UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // Checked on the open descriptor, so the answer holds for the folder returned even if the path
  // is replaced meanwhile.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !trusted(st)) return UniqueFd();
  return fd;
}

int openIndexFolderForWriting(const QByteArray& path, UniqueFd& folder) {
  if (path.isEmpty() || !path.startsWith('/')) return ENOENT;
  // The folders above are made as the user's own, 0700, as the cache folder
  // should be; those that exist are left as they are.
  for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
    // For /home/u/.cache/ombrix this is /home, /home/u and /home/u/.cache in turn; the search
    // starts at 1 to skip the root.
    const QByteArray above = path.left(slash);
    if (::mkdir(above.constData(), 0700) != 0 && errno != EEXIST) return errno;
  }
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return errno;
  UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return errno == ELOOP ? ENOTDIR : errno;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (st.st_uid != ::geteuid()) return EPERM;
  // Comes after the owner test, so that a privileged process does not change the mode of another
  // user's folder.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return errno;
  folder = std::move(fd);
  return 0;
}

std::string indexFileName(const FilesystemId& fs) { return baseName(fs) + std::string(kSuffix); }
std::string freshFileName(const FilesystemId& fs) { return baseName(fs) + std::string(kFreshSuffix); }
bool isIndexFileName(std::string_view name) { return endsWith(name, kSuffix); }
bool isFreshFileName(std::string_view name) { return endsWith(name, kFreshSuffix); }

bool isTemporaryIndexName(std::string_view name) { return name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix; }

bool indexableFilesystem(int fd, dev_t device, FilesystemId& id) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<uint32_t>(fs.f_type);
  // The index finds folders by inode, but FAT and exFAT store no inode numbers on disk, and FUSE
  // leaves them to a user-space server.
  if (type == FUSE_SUPER_MAGIC || type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC) return false;
  if (!isLocalFilesystem(fd)) return false;
  uint32_t words[2];
  static_assert(sizeof(fs.f_fsid) == sizeof(words));
  std::memcpy(words, &fs.f_fsid, sizeof words);
  // The first word becomes the high half: words 1 and 2 give 0x0000000100000002.
  id = FilesystemId{static_cast<uint64_t>(device), uint64_t{words[0]} << 32 | words[1], type};
  return true;
}

// Stored in an index's header; IndexFileReader::open() refuses the file when the value it is given
// differs. The order of the mix() calls is part of the result, so changing it makes existing
// indexes unusable.
uint64_t credentialsFingerprint() {
  uint64_t hash = 0xCBF29CE484222325ull;
  mix(hash, ::geteuid());
  mix(hash, ::getegid());
  std::vector<gid_t> groups(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(0, count)));
  // The same groups must hash alike in whatever order they are listed: 27, 4, 27 becomes 4, 27.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  mix(hash, groups.size());
  for (const gid_t g : groups) mix(hash, g);
  struct __user_cap_header_struct header {
    _LINUX_CAPABILITY_VERSION_3, 0
  };
  // Version 3 spreads the capabilities over two 32-bit words, hence an array; the header's pid 0
  // means the calling thread.
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) == 0)
    for (const auto& d : data) mix(hash, d.effective);
  return hash;
}

}  // namespace ombrix
