// SPDX-License-Identifier: MIT
#include "walk/diskreads.h"

#include "treefixture.h"
#include "walk/folderlisting_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

using test::TreeFixture;

long listing(int fd, void* buffer, size_t size) { return ::syscall(SYS_getdents64, fd, buffer, size); }

// Reads a file that is not in memory: its blocks come from the disk.
bool readFromTheDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(size_t{1} << 20, 'x');
  bool read = ::pwrite(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size()) && ::fsync(fd) == 0 &&
              ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 &&
              ::pread(fd, block.data(), block.size(), 0) == static_cast<ssize_t>(block.size());
  ::close(fd);
  return read;
}

// A slow listing on a block device counts only when the thread read from
// the disk since it last asked: one that only waited for a CPU does not.
TEST(DiskReads, ASlowListingOnABlockDeviceCountsOnlyWhenTheThreadReadFromIt) {
  TreeFixture tree;
  struct stat st;
  ASSERT_EQ(::stat(tree.root().c_str(), &st), 0);
  if (major(st.st_dev) == 0) GTEST_SKIP() << "the temporary folder is on no block device of its own";
  DiskReads reads;
  reads.since(st.st_dev);
  EXPECT_FALSE(reads.since(st.st_dev)) << "no read since";
  ASSERT_TRUE(readFromTheDisk(tree.path("cold")));
  EXPECT_TRUE(reads.since(st.st_dev)) << "a file's blocks read";
  EXPECT_FALSE(reads.since(st.st_dev)) << "no read since the last call";
}

// Where reads are not counted to the thread that waits for them, or a
// test's reader stands in for the disk, the time alone tells.
TEST(DiskReads, ElsewhereEverySlowListingCounts) {
  const struct {
    const char* what;
    dev_t device;
    bool replaced;
  } cases[] = {
      {"a device number of the kernel's own", makedev(0, 42), false},
      {"a test's reader, on a block device", makedev(8, 1), true},
  };
  for (const auto& c : cases) {
    if (c.replaced) setDirentReader(listing);
    DiskReads reads;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(reads.since(c.device)) << c.what << ", call " << i;
    setDirentReader(nullptr);
  }
}

}  // namespace
}  // namespace ombrix
