// SPDX-License-Identifier: MIT
// Opening paths of any length.
#include "records/longpath.h"

#include "treefixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <seccomp.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

using test::TreeFixture;

// A path of about 8000 bytes: 40 folders of 200-byte names.
std::string longFolder() {
  std::string path;
  for (int i = 0; i < 40; ++i) {
    if (!path.empty()) path += '/';
    path += std::string(197, static_cast<char>('a' + i % 26)) + std::to_string(100 + i);
  }
  return path;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
  return text;
}

TEST(OpenLongPath, OpensPathsLongerThanPathMax) {
  TreeFixture tree;
  const std::string folder = longFolder();
  tree.addFile(folder + "/deep.txt", "deep content");
  // A link to a folder in the middle of the path is followed, as the kernel
  // follows it in a short path.
  tree.addLink("shortcut", folder.substr(0, folder.find('/', 3000)));
  const std::string viaLink = "shortcut" + folder.substr(folder.find('/', 3000)) + "/deep.txt";

  for (const std::string& relative : {folder + "/deep.txt", viaLink}) {
    const std::string path = tree.path(relative);
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    const FdResult fd = openLongPath(QByteArray::fromStdString(path), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(fd.ok()) << std::strerror(fd.error());
    EXPECT_EQ(readAll(fd.get()), "deep content");
  }
}

TEST(OpenLongPath, FailsWithTheReason) {
  TreeFixture tree;
  tree.addFile("plain.txt", "x");
  struct Case {
    QByteArray path;
    int error;
  };
  const Case cases[] = {
      {QByteArray::fromStdString(tree.path(longFolder() + "/missing")), ENOENT},
      {QByteArray::fromStdString(tree.path("plain.txt/below")), ENOTDIR},
      {QByteArray::fromStdString(tree.path(std::string(PATH_MAX + 10, 'n'))), ENAMETOOLONG},
      // A NUL must not cut the path short and open plain.txt.
      {QByteArray::fromStdString(tree.path("plain.txt")) + QByteArray("\0.x", 3), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.left(80).toStdString());
    const FdResult fd = openLongPath(c.path, O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(fd.ok());
    EXPECT_EQ(fd.error(), c.error);
  }
}

// A relative path of n bytes below tree's root: folders of up to 200-byte
// names, the last one cut to fit.
std::string relativeOf(size_t n) {
  std::string path;
  for (int i = 0; path.size() < n; ++i) {
    if (!path.empty()) path += '/';
    path += std::string(std::min<size_t>(200, n - path.size()), static_cast<char>('a' + i % 26));
  }
  return path;
}

// Paths around the system's limit for one call, opened below a folder with
// openat2 and, where a system-call filter refuses it (EPERM) or it is
// missing (ENOSYS), a component at a time; links are never followed.
TEST(OpenBeneath, OpensPathsOfAnyLengthWithOrWithoutOpenat2) {
  TreeFixture tree;
  const std::vector<size_t> lengths = {PATH_MAX - 1, PATH_MAX, PATH_MAX + 1, size_t{3} * PATH_MAX};
  for (const size_t n : lengths) tree.addFile(relativeOf(n) + "/f", "here");
  tree.addLink("link", ".");
  for (const int refusal : {0, EPERM, ENOSYS}) {
    const std::string out = test::runInChild([&] {
      if (refusal != 0) {
        const scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
        if (!filter || ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(refusal), SCMP_SYS(openat2), 0) != 0 ||
            ::seccomp_load(filter) != 0)
          return std::string("cannot load the filter");
        ::seccomp_release(filter);
      }
      const FdResult root = FdResult::ofCall(::open(tree.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      std::string seen;
      for (const size_t n : lengths) {
        const std::string relative = relativeOf(n);
        if (relative.size() != n) return std::string("bad fixture");
        const FdResult folder = openBeneath(root.get(), relative, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const FdResult file = folder.ok() ? FdResult::ofCall(::openat(folder.get(), "f", O_RDONLY | O_CLOEXEC))
                                          : FdResult::failure(folder.error());
        seen += std::to_string(n) + ": " + (file.ok() ? readAll(file.get()) : std::strerror(file.error())) + "; ";
      }
      const FdResult viaLink = openBeneath(root.get(), "link/" + relativeOf(10), O_PATH | O_CLOEXEC);
      return seen + "via a link: " + (viaLink.ok() ? "opened" : "refused");
    });
    std::string expected;
    for (const size_t n : lengths) expected += std::to_string(n) + ": here; ";
    EXPECT_EQ(out, expected + "via a link: refused") << "openat2 refused with " << refusal;
  }
}

}  // namespace
}  // namespace ombrix
