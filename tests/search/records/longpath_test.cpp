// SPDX-License-Identifier: MIT
// Opening paths of any length.
#include "records/longpath.h"

#include "treefixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

}  // namespace
}  // namespace ombrix
