// SPDX-License-Identifier: MIT
// Entries held open by descriptor, and the process-wide limit on them.
#include "records/pinnedentry.h"

#include "pinlimit.h"
#include "treefixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ombrix {
namespace {

using test::PinLimit;
using test::TreeFixture;

QByteArray pathOf(const TreeFixture& tree, const std::string& relative) {
  return QByteArray::fromStdString(tree.path(relative));
}

// The contents of the file held, or the reason it cannot be read.
std::string readHeld(const PinnedEntry& entry) {
  const FdResult fd = entry.openForReading();
  if (!fd.ok()) return std::string("<") + std::strerror(fd.error()) + ">";
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  return text;
}

TEST(PinnedEntry, KeptDescriptorsStayWithinTheLimit) {
  TreeFixture tree;
  for (const char* name : {"a", "b", "c", "d"}) tree.addFile(name, name);
  tree.addLink("link", "a");
  PinLimit limit(3);
  const int before = PinnedEntry::inUse();
  ASSERT_EQ(before, 0);
  std::vector<std::unique_ptr<PinnedEntry>> entries;
  for (const char* name : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(name);
    auto entry = std::make_unique<PinnedEntry>();
    struct statx stx;
    ASSERT_EQ(entry->open(pathOf(tree, name), stx), 0);
    const bool fits = entries.size() < 3;
    EXPECT_EQ(entry->keep(), fits);
    EXPECT_EQ(entry->isOpen(), fits) << "what does not fit is closed";
    EXPECT_EQ(entry->isKept(), fits);
    entries.push_back(std::move(entry));
  }
  EXPECT_EQ(PinnedEntry::inUse(), 3);
  EXPECT_TRUE(entries[0]->keep()) << "kept already: nothing more is taken";
  EXPECT_EQ(PinnedEntry::inUse(), 3);

  // A link is held with its folder: two descriptors.
  entries[0]->close();
  entries[1].reset();
  EXPECT_EQ(PinnedEntry::inUse(), 1);
  PinnedEntry link;
  struct statx stx;
  ASSERT_EQ(link.open(pathOf(tree, "link"), stx), 0);
  EXPECT_TRUE(link.keep());
  EXPECT_EQ(PinnedEntry::inUse(), 3);

  // Moving an entry moves what it kept, and nothing is counted twice: the
  // entry left behind has nothing to give back, the one moved onto gives
  // back its own.
  PinnedEntry moved;
  moved = std::move(link);
  EXPECT_FALSE(link.isOpen());  // NOLINT(bugprone-use-after-move): what a move leaves behind
  EXPECT_FALSE(link.isKept());
  link.close();
  EXPECT_TRUE(moved.isKept());
  EXPECT_EQ(PinnedEntry::inUse(), 3);
  ASSERT_TRUE(entries[2]->isKept());
  *entries[2] = std::move(moved);
  EXPECT_EQ(PinnedEntry::inUse(), 2);
  EXPECT_EQ(entries[2]->linkText(0), "a");
  entries.clear();
  EXPECT_EQ(PinnedEntry::inUse(), 0);
}

// What is opened for reading is the file held, whatever its name now
// leads to.
TEST(PinnedEntry, ReadsTheFileHeldEvenOnceItsNameLeadsElsewhere) {
  TreeFixture tree;
  tree.addFile("file", "first");
  tree.addFile("other", "second");
  tree.addLink("link", "file");
  tree.addLink("other-link", "other");

  PinnedEntry file;
  struct statx stx;
  ASSERT_EQ(file.open(pathOf(tree, "file"), stx), 0);
  EXPECT_TRUE(S_ISREG(stx.stx_mode));
  EXPECT_EQ(stx.stx_size, 5u);
  PinnedEntry link;
  ASSERT_EQ(link.open(pathOf(tree, "link"), stx), 0);
  EXPECT_TRUE(S_ISLNK(stx.stx_mode)) << "a link is held itself, not followed";
  EXPECT_EQ(link.linkText(0), "file");
  PinnedEntry target;
  ASSERT_EQ(target.openTarget(link, pathOf(tree, "link"), stx), 0);
  EXPECT_TRUE(S_ISREG(stx.stx_mode));

  ASSERT_EQ(::rename(tree.path("other").c_str(), tree.path("file").c_str()), 0);
  ASSERT_EQ(::rename(tree.path("other-link").c_str(), tree.path("link").c_str()), 0);
  for (const PinnedEntry* entry : {&file, &target}) EXPECT_EQ(readHeld(*entry), "first");
  EXPECT_EQ(link.linkText(0), "file") << "the link held, not the one now at its name";
}

// Only regular files are ever opened for reading; every other kind of
// entry, held itself or reached through a link, fails before any open.
TEST(PinnedEntry, OpensNothingButRegularFilesForReading) {
  TreeFixture tree;
  tree.addFolder("folder");
  tree.addFifo("pipe");
  tree.addFile("file", "x");
  tree.addLink("link", "file");
  tree.addLink("to-pipe", "pipe");
  tree.addLink("to-folder", "folder");
  const struct {
    std::string path;
    bool throughLink;
  } cases[] = {
      {tree.path("folder"), false}, {tree.path("pipe"), false},   {"/dev/null", false},
      {tree.path("link"), false},   {tree.path("to-pipe"), true}, {tree.path("to-folder"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PinnedEntry entry;
    struct statx stx;
    ASSERT_EQ(entry.open(QByteArray::fromStdString(c.path), stx), 0);
    PinnedEntry target;
    if (c.throughLink) {
      ASSERT_EQ(target.openTarget(entry, QByteArray::fromStdString(c.path), stx), 0);
    }
    EXPECT_EQ(readHeld(c.throughLink ? target : entry), std::string("<") + std::strerror(EINVAL) + ">");
  }
}

// A link's text is read from the folder that holds the link, as the
// kernel reads it, and the reason is given when it leads nowhere.
TEST(PinnedEntry, LinkTargetsAreFoundFromTheLinksFolder) {
  TreeFixture tree;
  tree.addFile("sub/file", "in sub");
  tree.addFile("file", "at the root");
  tree.addLink("sub/link", "file");
  tree.addLink("sub/dangling", "missing");
  tree.addLink("sub/loop", "loop");
  tree.addLink("sub/through-file", "file/below");
  const std::string longText = std::string(3000, 'x');
  tree.addLink("sub/long", longText);
  const struct {
    const char* link;
    int error;
    const char* content;
  } cases[] = {
      {"sub/link", 0, "in sub"},           {"sub/dangling", ENOENT, nullptr},
      {"sub/loop", ELOOP, nullptr},        {"sub/through-file", ENOTDIR, nullptr},
      {"sub/long", ENAMETOOLONG, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    PinnedEntry link;
    struct statx stx;
    ASSERT_EQ(link.open(pathOf(tree, c.link), stx), 0);
    PinnedEntry target;
    ASSERT_EQ(target.openTarget(link, pathOf(tree, c.link), stx), c.error);
    EXPECT_EQ(target.isOpen(), c.error == 0);
    if (c.content) {
      EXPECT_EQ(readHeld(target), c.content);
    }
  }

  // The size a status gives is only a hint to the text's length, and a
  // wild one costs nothing.
  PinnedEntry link;
  struct statx stx;
  ASSERT_EQ(link.open(pathOf(tree, "sub/long"), stx), 0);
  for (qint64 hint : {qint64(0), qint64(10), qint64(1) << 40}) EXPECT_EQ(link.linkText(hint).toStdString(), longText);
  PinnedEntry file;
  ASSERT_EQ(file.open(pathOf(tree, "file"), stx), 0);
  EXPECT_EQ(file.linkText(100), "") << "no link";
}

// Any path is held through the folder that holds its last name, whatever
// its length; the root is held as itself.
TEST(PinnedEntry, OpensAnyPathOrSaysWhy) {
  TreeFixture tree;
  tree.addFile("file", "x");
  std::string deep;
  for (int i = 0; i < 25; ++i) deep += std::string(200, 'd') + std::to_string(10 + i) + "/";
  tree.addFile(deep + "far.txt", "far away");
  ASSERT_GT(tree.path(deep).size(), size_t(PATH_MAX));
  tree.addLink(deep + "link", "far.txt");
  const struct {
    QByteArray path;
    int error;
    mode_t kind;
  } cases[] = {
      {"/", 0, S_IFDIR},
      {pathOf(tree, "file"), 0, S_IFREG},
      {pathOf(tree, deep + "far.txt"), 0, S_IFREG},
      {pathOf(tree, deep + "link"), 0, S_IFLNK},
      {pathOf(tree, deep.substr(0, deep.size() - 1)), 0, S_IFDIR},
      {pathOf(tree, "missing"), ENOENT, 0},
      {pathOf(tree, "file/below"), ENOTDIR, 0},
      {pathOf(tree, deep + "missing/far.txt"), ENOENT, 0},
      {pathOf(tree, "file") + QByteArray("\0x", 2), ENOENT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.right(60).toStdString());
    PinnedEntry entry;
    struct statx stx;
    EXPECT_EQ(entry.open(c.path, stx), c.error);
    EXPECT_EQ(entry.isOpen(), c.error == 0);
    if (c.error == 0) {
      EXPECT_EQ(stx.stx_mode & S_IFMT, c.kind);
    }
  }
  PinnedEntry far;
  struct statx stx;
  ASSERT_EQ(far.open(pathOf(tree, deep + "link"), stx), 0);
  PinnedEntry target;
  ASSERT_EQ(target.openTarget(far, pathOf(tree, deep + "link"), stx), 0);
  EXPECT_EQ(readHeld(target), "far away");
}

// Where /proc is missing, the file held is opened by name, and only what is
// still the file held is read: a file or a link's target replaced meanwhile
// is gone, whatever now has its name. An entry moved to another keeps all
// it needs for that. Runs in a mount namespace of its own, with /proc
// covered.
TEST(PinnedEntry, WithoutProcOnlyTheFileHeldIsRead) {
  TreeFixture tree;
  tree.addFile("same", "same file");
  tree.addFile("replaced", "first");
  tree.addFile("other", "second");
  tree.addFile("target", "target");
  tree.addFile("other-target", "another target");
  tree.addLink("link", "target");
  tree.addLink("moved-link", "same");
  const std::string out = test::runInChild([&] {
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      return std::string("skip: ") + std::strerror(errno);
    if (::access("/proc/self/fd", F_OK) == 0) return std::string("skip: /proc is still there");
    PinLimit limit(16);
    struct statx stx;
    PinnedEntry same, replaced, link, target, movedLink, movedTarget;
    if (same.open(pathOf(tree, "same"), stx) != 0 || replaced.open(pathOf(tree, "replaced"), stx) != 0 ||
        link.open(pathOf(tree, "link"), stx) != 0 || target.openTarget(link, pathOf(tree, "link"), stx) != 0 ||
        movedLink.open(pathOf(tree, "moved-link"), stx) != 0 ||
        movedTarget.openTarget(movedLink, pathOf(tree, "moved-link"), stx) != 0)
      return std::string("could not open the entries");
    // Moving a kept entry moves its path and how it was reached, too.
    PinnedEntry moved, movedToo;
    movedLink.keep();
    movedTarget.keep();
    moved = std::move(movedLink);
    movedToo = std::move(movedTarget);
    std::string lines = "moved link text: " + moved.linkText(0).toStdString() + "\n";
    if (::rename(tree.path("other").c_str(), tree.path("replaced").c_str()) != 0 ||
        ::unlink(tree.path("link").c_str()) != 0 || ::symlink("other-target", tree.path("link").c_str()) != 0)
      return std::string("could not swap the files");
    for (const auto& [name, entry] : {std::pair<const char*, const PinnedEntry*>{"same", &same},
                                      {"replaced", &replaced},
                                      {"link", &link},
                                      {"link's target", &target},
                                      {"moved link's target", &movedToo}})
      lines += std::string(name) + ": " + readHeld(*entry) + "\n";
    return lines;
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot hide /proc here (" << out.substr(6) << ")";
  const std::string gone = std::string("<") + std::strerror(ENOENT) + ">";
  EXPECT_EQ(out, "moved link text: same\nsame: same file\nreplaced: " + gone + "\nlink: <" + std::strerror(EINVAL) +
                     ">\nlink's target: " + gone + "\nmoved link's target: same file\n");
}

TEST(PinnedEntry, SameUnchangedFileComparesIdentitySizeAndChangeTime) {
  struct statx base {};
  base.stx_dev_major = 8;
  base.stx_dev_minor = 1;
  base.stx_ino = 1234;
  base.stx_mode = S_IFREG | 0644;
  base.stx_size = 4096;
  base.stx_ctime = {1700000000, 5, 0};
  base.stx_mtime = {1700000000, 5, 0};
  const struct {
    const char* what;
    void (*change)(struct statx&);
    bool same;
  } cases[] = {
      {"nothing", [](struct statx&) {}, true},
      {"the mode bits", [](struct statx& s) { s.stx_mode = S_IFREG | 0600; }, true},
      {"the access time", [](struct statx& s) { s.stx_atime.tv_sec += 10; }, true},
      {"the inode", [](struct statx& s) { s.stx_ino += 1; }, false},
      {"the device's major", [](struct statx& s) { s.stx_dev_major += 1; }, false},
      {"the device's minor", [](struct statx& s) { s.stx_dev_minor += 1; }, false},
      {"the kind", [](struct statx& s) { s.stx_mode = S_IFIFO | 0644; }, false},
      {"the size", [](struct statx& s) { s.stx_size += 1; }, false},
      {"the change time's seconds", [](struct statx& s) { s.stx_ctime.tv_sec += 1; }, false},
      {"the change time's nanoseconds", [](struct statx& s) { s.stx_ctime.tv_nsec += 1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct statx changed = base;
    c.change(changed);
    EXPECT_EQ(sameUnchangedFile(base, changed), c.same);
    EXPECT_EQ(sameUnchangedFile(changed, base), c.same);
  }
}

}  // namespace
}  // namespace ombrix
