// SPDX-License-Identifier: MIT
#include <ombrix/cfilesearch.h>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

struct Case {
  const char* folder;
  int max;
  const char* expected;
};

const Case kCases[] = {
    {"/home/alice", 50, "/home/alice"},
    {"/", 50, "/"},
    {"/home/alice/", 50, "/home/alice"},
    {"/home/alice/projects/ombrix/src", 31, "/home/alice/projects/ombrix/src"},
    {"/home/alice/projects/ombrix/src", 30, "/home/.../src"},
    {"/home/alice/projects/ombrix/src", 13, "/home/.../src"},
    {"/home/alice/projects/ombrix/src/", 13, "/home/.../src"},
    {"/home/alice/projects/ombrix/src", 12, ".../src"},
    {"/home/alice/projects/ombrix/sources", 10, "...sources"},
    {"/home/alice/projects/ombrix/sources", 7, "...rces"},
    {"/usr/share/a-rather-long-last-folder-name", 20, "...-last-folder-name"},
    {"/one-very-long-single-folder", 10, "...-folder"},
    {"/ab/cdefgh", 8, "...defgh"},
    {"relative/path/to/somewhere", 22, "relative/.../somewhere"},
    {"relative/path/to/somewhere", 21, ".../somewhere"},
    {"/home/alice/projects", 3, "..."},
    {"/home/alice/projects", 2, ".."},
    {"/home/alice/projects", 0, ""},
};

TEST(CompactPath, ShortensToTheLimit) {
  const CFileSearch search;
  for (const Case& c : kCases) {
    const QString result = search.CompactPath(QString::fromUtf8(c.folder), c.max);
    EXPECT_EQ(result.toStdString(), c.expected) << c.folder << " / " << c.max;
    EXPECT_LE(result.size(), std::max(c.max, 0)) << c.folder;
  }
}

TEST(CompactPath, KeepsSurrogatePairsWhole) {
  const CFileSearch search;
  // U+1F600 is two UTF-16 units; cutting between them would leave half a character.
  const QString folder = QStringLiteral("/a/b/x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("yz");
  const QString result = search.CompactPath(folder, 6);
  EXPECT_EQ(result, QStringLiteral("...yz"));
}

}  // namespace
}  // namespace ombrix
