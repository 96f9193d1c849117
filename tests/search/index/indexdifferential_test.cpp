// SPDX-License-Identifier: MIT
// A thousand random changes between indexing a tree and searching it: the
// search with the index must give exactly what the search without it gives.
#include "index/folderrecord.h"
#include "indexedsearches.h"
#include "treefixture.h"

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ombrix {
namespace {

using test::runInChild;
using test::TreeFixture;

using test::g_threads;

constexpr int64_t kTestMargin = 20'000'000;

// A tree of random folders and files below root, changed at random, that
// knows what it holds.
class RandomTree {
 public:
  RandomTree(std::string root, std::shared_ptr<CFileIndex> index, unsigned seed)
      : m_root(std::move(root)), m_index(std::move(index)), m_random(seed) {}

  void grow(int folders, int files) {
    for (int i = 0; i < folders; ++i) makeFolder();
    for (int i = 0; i < files; ++i) makeFile();
  }

  // One random change; some are made in the tick of a listing that a
  // refreshing search writes into the index.
  void change() {
    switch (pick(12)) {
      case 0:
      case 1: makeFile(); break;
      case 2: makeFolder(); break;
      case 3: removeFile(); break;
      case 4: removeFolder(); break;
      case 5: renameFile(); break;
      case 6: renameFolder(); break;
      case 7: fileToFolder(); break;
      case 8: folderToFile(); break;
      case 9: makeLink(); break;
      case 10: changeInTheTickOfARefresh(); break;
      case 11: refresh(); break;
    }
  }

  // The events of a search of the whole tree, and the folders it listed.
  test::SearchOutcome search(bool withIndex) const { return test::searchWith(m_root, withIndex ? m_index : nullptr); }

  size_t folders() const { return m_folders.size(); }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_random); }

  std::string name() {
    static const char* const parts[] = {"a", "B", "c", "file", "File", "x.txt", "-", ".", " ", "\xff", "é", "z9", "0"};
    std::string n;
    const size_t count = 1 + pick(3);
    for (size_t i = 0; i < count; ++i) n += parts[pick(std::size(parts))];
    return n == "." || n == ".." ? "dot" : n;
  }
  std::string full(const std::string& relative) const { return relative.empty() ? m_root : m_root + "/" + relative; }
  static std::string child(const std::string& folder, const std::string& n) {
    return folder.empty() ? n : folder + "/" + n;
  }
  std::string anyFolder() {
    if (m_folders.empty() || pick(8) == 0) return std::string();
    return *std::next(m_folders.begin(), static_cast<std::ptrdiff_t>(pick(m_folders.size())));
  }
  bool taken(const std::string& path) const { return m_folders.count(path) || m_files.count(path); }
  // A new path in a random folder, or empty when the name is taken.
  std::string newPath() {
    const std::string path = child(anyFolder(), name());
    return taken(path) ? std::string() : path;
  }

  void makeFile() {
    const std::string path = newPath();
    if (path.empty()) return;
    const int fd = ::open(full(path).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ::close(fd);
    m_files.insert(path);
  }
  void makeFolder() {
    const std::string path = newPath();
    if (path.empty() || ::mkdir(full(path).c_str(), 0755) != 0) return;
    m_folders.insert(path);
  }
  void makeLink() {
    const std::string path = newPath();
    if (path.empty() || ::symlink(pick(2) ? ".." : "x.txt", full(path).c_str()) != 0) return;
    m_files.insert(path);
  }
  void removeFile() {
    if (m_files.empty()) return;
    const auto it = std::next(m_files.begin(), static_cast<std::ptrdiff_t>(pick(m_files.size())));
    ::unlink(full(*it).c_str());
    m_files.erase(it);
  }
  // Everything below folder, deepest first.
  std::vector<std::string> below(const std::set<std::string>& set, const std::string& folder) const {
    std::vector<std::string> out;
    const std::string prefix = folder + "/";
    for (auto it = set.lower_bound(prefix); it != set.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
      out.push_back(*it);
    return out;
  }
  void removeTree(const std::string& folder) {
    for (const std::string& f : below(m_files, folder)) {
      ::unlink(full(f).c_str());
      m_files.erase(f);
    }
    std::vector<std::string> folders = below(m_folders, folder);
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& f : folders) {
      ::rmdir(full(f).c_str());
      m_folders.erase(f);
    }
    ::rmdir(full(folder).c_str());
    m_folders.erase(folder);
  }
  void removeFolder() {
    const std::string folder = anyFolder();
    if (!folder.empty()) removeTree(folder);
  }
  void renameFile() {
    if (m_files.empty()) return;
    const std::string from = *std::next(m_files.begin(), static_cast<std::ptrdiff_t>(pick(m_files.size())));
    const std::string to = newPath();
    if (to.empty() || ::rename(full(from).c_str(), full(to).c_str()) != 0) return;
    m_files.erase(from);
    m_files.insert(to);
  }
  void renameFolder() {
    const std::string from = anyFolder();
    const std::string to = newPath();
    // Never into itself.
    if (from.empty() || to.empty() || to.compare(0, from.size() + 1, from + "/") == 0) return;
    if (::rename(full(from).c_str(), full(to).c_str()) != 0) return;
    const auto move = [&](std::set<std::string>& set) {
      for (const std::string& p : below(set, from)) {
        set.erase(p);
        set.insert(to + p.substr(from.size()));
      }
    };
    move(m_files);
    move(m_folders);
    m_folders.erase(from);
    m_folders.insert(to);
  }
  void fileToFolder() {
    if (m_files.empty()) return;
    const std::string path = *std::next(m_files.begin(), static_cast<std::ptrdiff_t>(pick(m_files.size())));
    ::unlink(full(path).c_str());
    m_files.erase(path);
    if (::mkdir(full(path).c_str(), 0755) == 0) m_folders.insert(path);
  }
  void folderToFile() {
    const std::string path = anyFolder();
    if (path.empty()) return;
    removeTree(path);
    const int fd = ::open(full(path).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      m_files.insert(path);
    }
  }
  // A refreshing search lists a folder just changed and would keep that
  // listing; right after it lists the folder, the folder changes again.
  void changeInTheTickOfARefresh() {
    const std::string folder = anyFolder();
    const std::string first = child(folder, name()), second = child(folder, name());
    if (taken(first) || taken(second) || first == second) return;
    ::close(::open(full(first).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    m_files.insert(first);
    test::EventLines lines;
    bool done = false;
    lines.onStatus = [&](const QString&) {
      if (done) return;
      done = true;
      ::close(::open(full(second).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    };
    auto s = std::make_shared<CFileSearch>();
    s->setThreads(g_threads);
    s->setEvents(&lines);
    s->setSearchPath(decodeName(full(folder)));
    s->setIndex(m_index, IndexUse::Refresh);
    s->Search(QStringLiteral("*"));
    m_files.insert(second);
  }
  // Part of the tree searched with a refresh: the index then mixes old and
  // new listings.
  void refresh() {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kTestMargin));
    auto s = std::make_shared<CFileSearch>();
    s->setThreads(g_threads);
    s->setSearchPath(decodeName(full(anyFolder())));
    s->setIncludeSubfolders(true);
    s->setIndex(m_index, IndexUse::Refresh);
    s->Search(QStringLiteral("*"));
  }

  std::string m_root;
  std::shared_ptr<CFileIndex> m_index;
  std::mt19937 m_random;
  std::set<std::string> m_folders;  // relative paths; the root is ""
  std::set<std::string> m_files;    // and links
};

// Grows a tree at root, indexes it, changes it 1,000 times and compares a
// search with the index to one without every 100 changes. Returns "ok" or
// what differed.
std::string differential(const std::string& root, const std::string& cache, unsigned seed) {
  auto index = std::make_shared<CFileIndex>(decodeName(cache));
  index->setThreads(g_threads);
  RandomTree tree(root, index, seed);
  tree.grow(1500, 6000);
  std::this_thread::sleep_for(std::chrono::nanoseconds(kTestMargin + 20'000'000));
  index->update({decodeName(root)});
  const int folders = tree.search(false).listed;
  if (tree.search(true).listed != 0) return "the index was not used for the tree as it was";
  for (int round = 1; round <= 10; ++round) {
    for (int i = 0; i < 100; ++i) tree.change();
    const auto live = tree.search(false);
    const auto indexed = tree.search(true);
    if (indexed.events != live.events) {
      // The first line that differs, enough to tell what went wrong.
      size_t at = 0;
      while (at < live.events.size() && at < indexed.events.size() && live.events[at] == indexed.events[at]) ++at;
      const size_t line = live.events.rfind('\n', at) == std::string::npos ? 0 : live.events.rfind('\n', at) + 1;
      return "after " + std::to_string(round * 100) + " changes, live: " + live.events.substr(line, 200) +
             "\nindexed: " + indexed.events.substr(line, 200);
    }
    // Most folders are still as indexed, and come from the index.
    if (indexed.listed >= live.listed) return "the index was not used after the changes";
  }
  (void)folders;
  return "ok";
}

class IndexDifferential : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    g_threads = GetParam();
    setSettleMarginNanoseconds(kTestMargin);
  }
  void TearDown() override {
    setSettleMarginNanoseconds(-1);
    g_threads = 1;
  }
  test::ListingCounter m_counter;
};

INSTANTIATE_TEST_SUITE_P(Walk, IndexDifferential, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 1 ? std::string("Inline") : std::string("Helpers");
                         });

TEST_P(IndexDifferential, AThousandRandomChangesChangeNothingTheSearchShows) {
  TreeFixture tree, cache;
  EXPECT_EQ(differential(tree.root(), cache.path("index"), 23 + GetParam()), "ok");
}

// ramfs stamps with the coarse clock alone, so there changes made in the
// tick of a listing leave the stamps as they were.
TEST_P(IndexDifferential, AThousandRandomChangesOnAFilesystemOfCoarseStamps) {
  TreeFixture tree, cache;
  tree.addFolder("ram");
  const std::string out = runInChild([&] {
    const std::string ram = tree.path("ram");
    if (std::string skip = test::mountRamfs(ram); !skip.empty()) return skip;
    return differential(ram, cache.path("index"), 101 + GetParam());
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot mount ramfs here (" << out.substr(6) << ")";
  EXPECT_EQ(out, "ok");
}

}  // namespace
}  // namespace ombrix
