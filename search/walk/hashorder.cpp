// SPDX-License-Identifier: MIT
#include "walk/hashorder.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ombrix {

namespace {

// ext4 gives a 64-bit process positions of 63 bits, and ends a listing
// with the highest one.
constexpr uint64_t kExt4PositionEnd = (uint64_t{1} << 63) - 1;

}  // namespace

HashOrder hashOrderOf(int fd) {
  // A folder with the flag that lists in the order of its blocks all the
  // same (the ext2 driver, or a filesystem whose index feature was turned
  // off) has byte offsets for positions, far below where any part but the
  // first starts: those parts cannot seek there or find nothing, and the
  // first reads everything. Slower, never wrong.
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0 || fs.f_type != EXT4_SUPER_MAGIC) return {};
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || !(flags & FS_INDEX_FL)) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_size <= 0) return {};
  return HashOrder{static_cast<uint64_t>(st.st_size), kExt4PositionEnd};
}

bool seekFolder(int fd, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return false;
  }
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

}  // namespace ombrix
