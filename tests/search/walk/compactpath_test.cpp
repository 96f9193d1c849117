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
    // Fits as it is.
    {"/home/alice", 50, "/home/alice"},
    {"/", 50, "/"},
    {"/home/alice/", 50, "/home/alice"},
    {"/home/alice/projects/ombrix/src", 31, "/home/alice/projects/ombrix/src"},
    // Whole names from both ends, as many as fit, the middle hidden.
    {"/usr/lib/python3/dist-packages/some-package-name-long/tests/data/_stats", 50,
     "/usr/lib/python3/.../tests/data/_stats"},
    {"/usr/lib/python3/dist-packages/scipy/stats/tests/data/_stats", 50,
     "/usr/lib/python3/.../scipy/stats/tests/data/_stats"},
    {"/root/.local/lib/python3.11/site-packages/numpy/core/tests/data", 50,
     "/root/.local/lib/.../numpy/core/tests/data"},
    {"/home/alice/projects/ombrix/src", 30, "/home/alice/.../ombrix/src"},
    {"/home/alice/projects/ombrix/src", 20, "/home/.../ombrix/src"},
    {"/home/alice/projects/ombrix/src", 19, "/home/alice/.../src"},
    {"/home/alice/projects/ombrix/src", 13, "/home/.../src"},
    {"/home/alice/projects/ombrix/src/", 13, "/home/.../src"},
    // A first name too long to keep leaves the room to the last ones.
    {"/an-extremely-long-first-folder-name-here/a/b/last", 20, ".../a/b/last"},
    {"/home/alice/projects/ombrix/src", 12, ".../src"},
    {"relative/path/to/somewhere", 22, "relative/.../somewhere"},
    {"relative/path/to/somewhere", 21, ".../path/to/somewhere"},
    // Not even the last name fits: the end of it.
    {"relative/path/to/somewhere", 12, "...somewhere"},
    {"/home/alice/projects/ombrix/sources", 10, "...sources"},
    {"/home/alice/projects/ombrix/sources", 7, "...rces"},
    {"/usr/share/a-rather-long-last-folder-name", 20, "...-last-folder-name"},
    {"/one-very-long-single-folder", 10, "...-folder"},
    {"/ab/cdefgh", 8, "...defgh"},
    // Dots only.
    {"/home/alice/projects", 3, "..."},
    {"/home/alice/projects", 2, ".."},
    {"/home/alice/projects", 0, ""},
    {"/home/alice/projects", -1, ""},
};

TEST(CompactPath, ShortensTheMiddleOnlyAsFarAsNeeded) {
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
  const QString smile = QString::fromUcs4(U"\U0001F600");
  struct {
    QString folder;
    int max;
    QString expected;
  } cases[] = {
      {QStringLiteral("/a/b/x") + smile + QStringLiteral("yz"), 6, QStringLiteral("...yz")},
      {QStringLiteral("/a/b/x") + smile + QStringLiteral("yz"), 7,
       QStringLiteral("...") + smile + QStringLiteral("yz")},
      // A name holding a pair is kept whole or not at all.
      {QStringLiteral("/first/") + smile + QStringLiteral("/middle/last"), 16, QStringLiteral("/first/.../last")},
      {QStringLiteral("/first/middle/") + smile + QStringLiteral("/last"), 18,
       QStringLiteral("/first/.../") + smile + QStringLiteral("/last")},
  };
  for (const auto& c : cases) {
    const QString result = search.CompactPath(c.folder, c.max);
    EXPECT_EQ(result, c.expected) << c.max;
    EXPECT_LE(result.size(), c.max);
    EXPECT_FALSE(result.isEmpty() || result.front().isLowSurrogate() || result.back().isHighSurrogate());
  }
}

// The window shows the text for a length of 50 at every folder of a walk:
// whatever the folder, the text is at most that long, ends with the end of
// the folder's path, and names the rest only by whole leading names.
TEST(CompactPath, AnyFolderGivesAtMostTheLengthAndKeepsItsEnd) {
  const CFileSearch search;
  QString folder = QStringLiteral("/srv");
  for (int depth = 0; depth < 40; ++depth) {
    folder += QLatin1Char('/') + QString(1 + depth * 7 % 23, QLatin1Char(char('a' + depth % 26)));
    for (int max : {4, 10, 25, 50}) {
      const QString result = search.CompactPath(folder, max);
      ASSERT_LE(result.size(), max) << folder.toStdString();
      if (result == folder) continue;
      const qsizetype dots = result.indexOf(QLatin1String("..."));
      ASSERT_GE(dots, 0) << result.toStdString();
      const QString head = result.left(dots);
      const QString rest = result.mid(dots + 3);
      EXPECT_TRUE(folder.startsWith(head) && (head.isEmpty() || head.endsWith(u'/'))) << result.toStdString();
      EXPECT_TRUE(folder.endsWith(rest)) << result.toStdString();
      EXPECT_LT(head.size() + rest.size(), folder.size()) << "something is hidden: " << result.toStdString();
      EXPECT_EQ(search.CompactPath(folder + QLatin1Char('/'), max), result) << "the same text for the same folder";
    }
  }
}

}  // namespace
}  // namespace ombrix
