// SPDX-License-Identifier: MIT
// Reading a huge folder in parts: a made-up folder in hash order, read
// through the test seams on any filesystem, must come out exactly as one
// read gives it, whatever its positions; and a real one where the
// filesystem lists in hash order.
#include "walk/folderlisting.h"

#include "match/entryfilter.h"
#include "records/uniquefd.h"
#include "treefixture.h"
#include "walk/folderlisting_testing.h"
#include "walk/hashorder.h"
#include "walk/linuxdirent.h"
#include "walk/namepattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <random>
#include <string>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

using test::TreeFixture;

constexpr uint64_t kEnd = (uint64_t{1} << 63) - 1;

// The made-up folder: its entries in the order it lists them, each with its
// position. A descriptor's own offset, which the test's reader and seeker
// keep, is the index of the entry it reads next.
struct MadeUpEntry {
  uint64_t position;
  std::string name;
};
std::vector<MadeUpEntry> g_folder;
std::thread::id g_caller;
// Set: a call for entries on another thread than the caller's fails with
// EIO once it reaches this index.
size_t g_failFrom = SIZE_MAX;
// Set: each call for entries on another thread than the caller's takes
// this long.
std::chrono::milliseconds g_slowOthers{0};
std::atomic<int> g_seeks{0};

long madeUpRead(int fd, void* buffer, size_t size) {
  auto next = static_cast<size_t>(::lseek(fd, 0, SEEK_CUR));
  if (std::this_thread::get_id() != g_caller) {
    if (g_slowOthers.count() > 0) std::this_thread::sleep_for(g_slowOthers);
    if (next >= g_failFrom) {
      errno = EIO;
      return -1;
    }
  }
  auto* out = static_cast<char*>(buffer);
  size_t used = 0;
  for (; next < g_folder.size(); ++next) {
    const std::string& name = g_folder[next].name;
    const size_t length = (offsetof(LinuxDirent64, d_name) + name.size() + 1 + 7) / 8 * 8;
    if (used + length > size) break;
    auto* d = reinterpret_cast<LinuxDirent64*>(out + used);
    std::memset(d, 0, length);
    d->d_ino = 1000 + next;
    d->d_off = static_cast<int64_t>(next + 1 < g_folder.size() ? g_folder[next + 1].position : kEnd);
    d->d_reclen = static_cast<unsigned short>(length);
    d->d_type = next < 2 ? DT_DIR : DT_REG;
    std::memcpy(d->d_name, name.c_str(), name.size() + 1);
    used += length;
  }
  ::lseek(fd, static_cast<off_t>(next), SEEK_SET);
  return static_cast<long>(used);
}

// Seeks to the first entry at position or above, as a folder in hash order
// does; linearly, for folders whose positions do not rise.
bool madeUpSeek(int fd, uint64_t position) {
  ++g_seeks;
  size_t at = 0;
  while (position > 0 && at < g_folder.size() && g_folder[at].position < position) ++at;
  return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at);
}

bool failingSeek(int fd, uint64_t position) {
  if (position == 0) return madeUpSeek(fd, position);
  errno = EINVAL;
  return false;
}

// 8 MiB: large enough for many parts.
HashOrder madeUpOrder(int) { return HashOrder{uint64_t{8} << 20, kEnd}; }
HashOrder noOrder(int) { return HashOrder{}; }

enum class Layout {
  Spread,      // positions spread over all of them
  Collisions,  // every position held by three entries
  Bunched,     // every entry in the lowest hundredth of the positions
  Falling,     // a run of positions that fall, half-way
};

// A match for one name in four.
std::string nameOf(const char* prefix, size_t i) {
  std::string name = prefix;
  name += std::to_string(i);
  name += i % 4 == 0 ? ".txt" : ".dat";
  return name;
}

void makeFolder(Layout layout, size_t count) {
  g_folder.clear();
  g_folder.push_back({0, "."});
  g_folder.push_back({0, ".."});
  std::mt19937_64 random(42);
  std::vector<uint64_t> positions(count);
  for (uint64_t& p : positions) {
    p = random() % kEnd;
    if (layout == Layout::Bunched) p /= 100;
  }
  std::sort(positions.begin(), positions.end());
  if (layout == Layout::Collisions)
    for (size_t i = 0; i < count; ++i) positions[i] = positions[i / 3 * 3];
  if (layout == Layout::Falling) {
    const auto half = positions.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::reverse(half, half + 100);
  }
  for (size_t i = 0; i < count; ++i) g_folder.push_back({positions[i] | 1, nameOf("f", i)});
}

// Every name of the made-up folder that the pattern keeps, in its order.
std::vector<std::string> expectedMatches() {
  std::vector<std::string> names;
  for (size_t i = 2; i < g_folder.size(); ++i)
    if (g_folder[i].name.ends_with(".txt")) names.push_back(g_folder[i].name);
  return names;
}

std::vector<std::string> namesOf(const FolderListing& listing) {
  std::vector<std::string> names;
  for (const FolderListing::Entry& e : listing.entries()) names.emplace_back(listing.name(e));
  return names;
}

class FolderParts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_caller = std::this_thread::get_id();
    g_failFrom = SIZE_MAX;
    g_slowOthers = std::chrono::milliseconds(0);
    g_seeks = 0;
    setDirentReader(madeUpRead);
    setFolderOrder(madeUpOrder, madeUpSeek);
  }
  void TearDown() override {
    setDirentReader(nullptr);
    setFolderOrder(nullptr, nullptr);
  }

  // Reads the made-up folder, standing in an empty real one, with threads
  // for the search. Returns read()'s result.
  int read(FolderListing& listing, unsigned threads) {
    const EntryFilter filter(m_names, CSearchOptions(), /*includeSubfolders=*/true, threads);
    const UniqueFd fd(::open(m_tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    EntryFilter::Folder decide(filter, fd.get(), 0);
    return listing.read(fd.get(), decide);
  }

  TreeFixture m_tree;
  NamePattern m_names{QStringLiteral("*.txt")};
};

TEST_F(FolderParts, GiveWhatOneReadGivesWhateverThePositions) {
  const Layout layouts[] = {
      Layout::Spread, Layout::Collisions,
      Layout::Bunched,  // all in the first part: the rest find none
  };
  for (const Layout layout : layouts) {
    makeFolder(layout, 40'000);
    const std::vector<std::string> expected = expectedMatches();
    FolderListing listing;
    EXPECT_EQ(read(listing, 1), 0);
    EXPECT_EQ(listing.parts(), 1u) << "no spare thread, no parts";
    EXPECT_EQ(namesOf(listing), expected);
    // Twice on one filter: the spare threads went back after the first.
    for (int round = 0; round < 2; ++round) {
      const EntryFilter filter(m_names, CSearchOptions(), true, 4);
      const UniqueFd fd(::open(m_tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      EntryFilter::Folder decide(filter, fd.get(), 0);
      ASSERT_EQ(listing.read(fd.get(), decide), 0);
      EXPECT_EQ(listing.parts(), 4u) << static_cast<int>(layout);
      EXPECT_EQ(namesOf(listing), expected) << static_cast<int>(layout);
      EXPECT_EQ(listing.matchCount(), expected.size());
      ASSERT_TRUE(madeUpSeek(fd.get(), 0));
      ASSERT_EQ(listing.read(fd.get(), decide), 0) << "a second read on the same filter";
      EXPECT_EQ(listing.parts(), 4u);
    }
  }
}

TEST_F(FolderParts, AreNotMadeWhereTheyWouldNotPay) {
  makeFolder(Layout::Spread, 40'000);
  const std::vector<std::string> expected = expectedMatches();
  const struct {
    const char* what;
    HashOrderProbe probe;
    FolderSeeker seeker;
  } cases[] = {
      {"not in hash order", noOrder, madeUpSeek},
      {"too small",
       [](int) {
         return HashOrder{uint64_t{600} << 10, kEnd};
       },
       madeUpSeek},
      {"a part cannot seek", madeUpOrder, failingSeek},
  };
  for (const auto& c : cases) {
    setFolderOrder(c.probe, c.seeker);
    FolderListing listing;
    EXPECT_EQ(read(listing, 8), 0) << c.what;
    EXPECT_EQ(listing.parts(), 1u) << c.what;
    EXPECT_EQ(namesOf(listing), expected) << c.what;
  }
}

// A filesystem whose positions fall somewhere cannot be cut by them: read
// again from the start in one part, nothing lost or twice.
TEST_F(FolderParts, FallingPositionsReadTheFolderAgainInOnePart) {
  makeFolder(Layout::Falling, 40'000);
  FolderListing listing;
  EXPECT_EQ(read(listing, 4), 0);
  EXPECT_EQ(listing.parts(), 1u);
  EXPECT_EQ(namesOf(listing), expectedMatches());
}

TEST_F(FolderParts, APartThatFailsGivesItsErrorAndKeepsWhatWasRead) {
  makeFolder(Layout::Spread, 40'000);
  g_failFrom = 2 + 40'000 * 3 / 4;  // in the last of four parts
  FolderListing listing;
  EXPECT_EQ(read(listing, 4), EIO);
  EXPECT_TRUE(listing.started());
  const std::vector<std::string> expected = expectedMatches(), names = namesOf(listing);
  EXPECT_LT(names.size(), expected.size());
  EXPECT_GT(names.size(), expected.size() / 2);
  EXPECT_TRUE(std::includes(
      expected.begin(), expected.end(), names.begin(), names.end(),
      [&](const std::string& a, const std::string& b) { return std::stoul(a.substr(1)) < std::stoul(b.substr(1)); }))
      << "only names of the folder, in its order";
}

// The other parts are far slower than the caller's, which takes some ten
// calls: the caller does its duties while it waits, and when those say
// stop, every part stops.
TEST_F(FolderParts, StopWhenTheCallerIsToldToWhileItWaits) {
  makeFolder(Layout::Spread, 40'000);
  g_slowOthers = std::chrono::milliseconds(10);
  int calls = 0;
  FolderListing listing;
  listing.setMeanwhile([&] { return ++calls < 30; });
  EXPECT_EQ(read(listing, 4), ECANCELED);
  EXPECT_EQ(calls, 30);
  EXPECT_LT(listing.entries().size(), expectedMatches().size());
}

// Where the temporary folder's filesystem lists in hash order (ext4), a
// real huge folder read in parts gives what one read gives.
TEST(FolderPartsOnDisk, GiveWhatOneReadGives) {
  TreeFixture tree;
  struct statfs fs;
  ASSERT_EQ(::statfs(tree.root().c_str(), &fs), 0);
  if (fs.f_type != EXT4_SUPER_MAGIC) GTEST_SKIP() << "the temporary folder is on no ext2/3/4 filesystem";
  tree.addFolder("huge");
  const UniqueFd huge(::open(tree.path("huge").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; i < 60'000; ++i) {
    const std::string name = nameOf("file", i);
    ASSERT_EQ(::close(::openat(huge.get(), name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)), 0);
  }
  const HashOrder order = hashOrderOf(huge.get());
  if (!order.hashed()) GTEST_SKIP() << "the folder is not indexed";
  const NamePattern names(QStringLiteral("*.txt"));
  std::vector<std::string> listed[2];
  unsigned parts[2] = {};
  const unsigned threads[2] = {1, 4};
  for (int i = 0; i < 2; ++i) {
    const UniqueFd fd(::open(tree.path("huge").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const EntryFilter filter(names, CSearchOptions(), true, threads[i]);
    EntryFilter::Folder decide(filter, fd.get(), 0);
    FolderListing listing;
    ASSERT_EQ(listing.read(fd.get(), decide, order.size), 0);
    listed[i] = namesOf(listing);
    parts[i] = listing.parts();
  }
  EXPECT_EQ(parts[0], 1u);
  EXPECT_GT(parts[1], 1u) << "a folder of " << order.size << " bytes";
  EXPECT_EQ(listed[1].size(), 15'000u);
  EXPECT_EQ(listed[1], listed[0]);
}

}  // namespace
}  // namespace ombrix
