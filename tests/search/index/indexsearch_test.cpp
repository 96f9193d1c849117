// SPDX-License-Identifier: MIT
// Searches that take folders from an index: whatever changed since it was
// made, they give what a search without it gives, and they list only the
// folders that changed.
#include "index/checksum.h"
#include "index/folderrecord.h"
#include "indexedsearches.h"
#include "treefixture.h"
#include "walk/folderlisting_testing.h"
#include "walk/indexedsubtree_testing.h"

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <random>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ombrix {
namespace {

using test::runInChild;
using test::TreeFixture;

constexpr int64_t kTestMargin = 50'000'000;

// Waits until what was just made counts as settled for an index made now.
void settle() { std::this_thread::sleep_for(std::chrono::nanoseconds(kTestMargin + 20'000'000)); }

using Outcome = test::SearchOutcome;
using test::g_threads;
using Lines = test::EventLines;

Outcome search(const std::string& root, const std::shared_ptr<CFileIndex>& index, IndexUse use = IndexUse::Read,
               const char* pattern = "*", bool subfolders = true) {
  return test::searchWith(root, index, use, pattern, subfolders);
}

// Each case runs with folders listed on the calling thread only, and by
// helpers too.
class IndexedSearch : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    g_threads = GetParam();
    setSettleMarginNanoseconds(kTestMargin);
    m_index = std::make_shared<CFileIndex>(QString::fromStdString(m_cache.path("index")));
    m_index->setThreads(g_threads);
  }
  void TearDown() override {
    setSettleMarginNanoseconds(-1);
    g_threads = 1;
  }

  // Indexes the tree as it is now, once it has settled.
  void index(const TreeFixture& tree) {
    settle();
    m_index->update({tree.rootText()});
  }

  // A search with the index must give the live search's events, and list
  // only as many folders itself.
  void expectSameAsLive(const TreeFixture& tree, int listed, const std::string& what, const char* pattern = "*") {
    const Outcome live = search(tree.root(), nullptr, IndexUse::Read, pattern);
    const Outcome indexed = search(tree.root(), m_index, IndexUse::Read, pattern);
    EXPECT_EQ(indexed.events, live.events) << what;
    EXPECT_EQ(indexed.listed, listed) << what;
  }

  test::ListingCounter m_counter;
  TreeFixture m_cache;
  std::shared_ptr<CFileIndex> m_index;
};

INSTANTIATE_TEST_SUITE_P(Walk, IndexedSearch, ::testing::Values(1, 5), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 1 ? std::string("Inline") : std::string("Helpers");
});

void makeMixedTree(TreeFixture& tree) {
  tree.create({"A", "m/inner/deep", "z", ".hidden", "empty"},
              {"b.txt", "a.txt", "C.txt", "Makefile", "m/y.txt", "m/inner/x.TXT", "m/inner/deep/d.txt", "z/deep.txt",
               ".hidden/secret.txt", "A/readme", "\xff\xfe.txt"});
  tree.addLink("link.txt", "a.txt");
  tree.addLink("m/up", "..");
  tree.addFifo("pipe.txt");
}

TEST_P(IndexedSearch, TakesEveryUnchangedFolderFromTheIndex) {
  TreeFixture tree;
  makeMixedTree(tree);
  index(tree);
  expectSameAsLive(tree, 0, "every name");
  expectSameAsLive(tree, 0, "a pattern", "*.txt;makefile");
  const Outcome alone = search(tree.root(), m_index, IndexUse::Read, "*.txt", false);
  EXPECT_EQ(alone.events, search(tree.root(), nullptr, IndexUse::Read, "*.txt", false).events);
  EXPECT_EQ(alone.listed, 0);
  // A search below the indexed folder finds its start in the index too.
  EXPECT_EQ(search(tree.path("m"), m_index).listed, 0);
}

// Where listings leave the entries' kinds open, the walk looks each one up;
// the index keeps the kinds so found, and gives the ones a live walk finds:
// links, to folders too, are matches and never entered, FIFOs are matches.
TEST_P(IndexedSearch, KeepsTheKindsALiveWalkLooksUp) {
  TreeFixture tree;
  makeMixedTree(tree);
  tree.addLink("m/tofolder", "inner");
  m_counter.leaveKindsOpen();
  index(tree);
  expectSameAsLive(tree, 0, "every name");
  expectSameAsLive(tree, 0, "links and a FIFO", "up;tofolder;pipe.txt;link.txt");
  const Outcome found = search(tree.root(), m_index, IndexUse::Read, "up;tofolder;pipe.txt");
  EXPECT_NE(found.events.find("F " + tree.path("m/tofolder") + "\n"), std::string::npos) << found.events;
  EXPECT_EQ(found.events.find("S " + tree.path("m/tofolder") + "\n"), std::string::npos) << found.events;
}

// The search's filters decide each entry the index gives as they decide
// each one a listing gives: by kind, by name, by depth, and by what the
// entry is on the disk now (size, time), looked at below the folder.
TEST_P(IndexedSearch, FiltersDecideAsTheyDoWithoutTheIndex) {
  TreeFixture tree;
  makeMixedTree(tree);
  tree.addFile("m/inner/big.txt", std::string(5000, 'x'));
  tree.addFile("z/big.dat", std::string(7000, 'y'));
  index(tree);
  // Grown since the index: only the file, so the folder's stamps stay.
  tree.addFile("A/readme", std::string(6000, 'z'));
  const auto options = [](auto set) {
    CSearchOptions o;
    set(o);
    return o;
  };
  struct Case {
    const char* what;
    CSearchOptions options;
  };
  const Case cases[] = {
      {"folders and links",
       options([](CSearchOptions& o) { o.types = CSearchOptions::Folder | CSearchOptions::SymbolicLink; })},
      {"at least 4 KB", options([](CSearchOptions& o) { o.minSize = 4000; })},
      {"at most 10 bytes", options([](CSearchOptions& o) { o.maxSize = 10; })},
      {"changed in the last hour",
       options([](CSearchOptions& o) { o.modifiedAfter = QDateTime::currentDateTime().addSecs(-3600); })},
      {"names left out", options([](CSearchOptions& o) {
         o.excludedNames = {QStringLiteral("inner"), QStringLiteral("*.txt")};
       })},
      {"one level down", options([](CSearchOptions& o) { o.maxDepth = 1; })},
  };
  for (const Case& c : cases) {
    const Outcome live = test::searchWith(tree.root(), nullptr, IndexUse::Read, "*", true, c.options);
    const Outcome indexed = test::searchWith(tree.root(), m_index, IndexUse::Read, "*", true, c.options);
    EXPECT_EQ(indexed.events, live.events) << c.what;
    EXPECT_EQ(indexed.listed, 0) << c.what;
  }
}

// Each change touches some folders; only those are listed again, and what
// lies below them still comes from the index.
TEST_P(IndexedSearch, ListsOnlyTheFoldersThatChanged) {
  struct Case {
    const char* what;
    std::function<void(TreeFixture&)> change;
    int listed;
  };
  const Case cases[] = {
      {"a file added deep down", [](TreeFixture& t) { t.addFile("m/inner/deep/new.txt"); }, 1},
      {"a file removed", [](TreeFixture& t) { ::unlink(t.path("m/y.txt").c_str()); }, 1},
      {"a file's contents changed", [](TreeFixture& t) { t.addFile("m/y.txt", "more"); }, 0},
      {"a folder renamed, with what it holds",
       [](TreeFixture& t) { ::rename(t.path("m/inner").c_str(), t.path("m/outer").c_str()); }, 2},
      {"a folder moved elsewhere",
       [](TreeFixture& t) { ::rename(t.path("m/inner").c_str(), t.path("z/inner").c_str()); }, 3},
      {"a file swapped for a folder, which the index never saw",
       [](TreeFixture& t) {
         ::unlink(t.path("b.txt").c_str());
         t.addFolder("b.txt");
       },
       2},
      {"a folder swapped for a file",
       [](TreeFixture& t) {
         ::rmdir(t.path("empty").c_str());
         t.addFile("empty");
       },
       1},
      {"a folder swapped for a link to it",
       [](TreeFixture& t) {
         ::rename(t.path("z").c_str(), t.path("zz").c_str());
         t.addLink("z", "zz");
       },
       2},
      // Its ctime changes, so it is listed again; root may still read it.
      {"a folder made unreadable", [](TreeFixture& t) { ::chmod(t.path("A").c_str(), 0); }, ::geteuid() == 0},
  };
  // Folders come from the index a subtree at a time: with small subtrees
  // their ends fall between every folder and its subfolders somewhere.
  for (const size_t unit : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
    setUnitFolders(unit);
    for (const Case& c : cases) {
      TreeFixture tree;
      makeMixedTree(tree);
      index(tree);
      c.change(tree);
      expectSameAsLive(tree, c.listed, std::string(c.what) + ", subtrees of " + std::to_string(unit));
    }
  }
  setUnitFolders(0);
}

TEST_P(IndexedSearch, ARefreshingSearchPutsWhatItListsIntoTheIndex) {
  TreeFixture tree;
  makeMixedTree(tree);
  index(tree);
  tree.addFile("m/inner/new.txt");
  tree.addFolder("z/new/newer");
  settle();
  const Outcome refreshing = search(tree.root(), m_index, IndexUse::Refresh);
  EXPECT_EQ(refreshing.events, search(tree.root(), nullptr).events);
  EXPECT_EQ(refreshing.listed, 4);  // m/inner, z, z/new, z/new/newer
  expectSameAsLive(tree, 0, "after the refresh");
  // A search of part of the tree refreshes that part and keeps the rest.
  tree.addFile("A/more");
  tree.addFile("z/more");
  settle();
  EXPECT_EQ(search(tree.path("A"), m_index, IndexUse::Refresh).listed, 1);
  expectSameAsLive(tree, 1, "after refreshing A alone");
  // A search that only reads leaves the index as it was.
  EXPECT_EQ(search(tree.root(), m_index, IndexUse::Read).listed, 1);
  EXPECT_EQ(search(tree.root(), m_index, IndexUse::Read).listed, 1);
}

// What refreshes list goes into a file of its own beside the index, so that
// a refresh costs what changed, not what the index holds; once that file
// grows past a quarter of the index, the two are merged.
TEST_P(IndexedSearch, RefreshesWriteBesideTheIndexAndMergeWhenThatGrows) {
  TreeFixture tree;
  std::vector<std::string> folders;
  folders.reserve(40);
  for (int i = 0; i < 40; ++i) folders.push_back(std::string("f").append(std::to_string(i)).append("/inner"));
  tree.create(folders, {});
  index(tree);
  const std::string folder = m_cache.path("index");
  // A file's size and checksum, or 0 when there is none.
  const auto contents = [&](const char* suffix) {
    std::string out;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() < 6 || name.compare(name.size() - 6, 6, suffix) != 0) continue;
      const std::string path = std::string(folder).append("/").append(name);
      FILE* f = std::fopen(path.c_str(), "rb");
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
      std::fclose(f);
    }
    ::closedir(dir);
    return out.empty() ? uint64_t{0} : uint64_t{out.size()} << 32 | crc32c(out);
  };
  const uint64_t index = contents(".index");
  ASSERT_NE(index, 0u);
  EXPECT_EQ(contents(".fresh"), 0u);

  tree.addFile("f1/new");
  tree.addFile("f2/inner/new");
  settle();
  EXPECT_EQ(search(tree.path("f1"), m_index, IndexUse::Refresh).listed, 1);
  EXPECT_EQ(search(tree.path("f2"), m_index, IndexUse::Refresh).listed, 1);
  EXPECT_EQ(contents(".index"), index);
  EXPECT_NE(contents(".fresh"), 0u);
  // The second refresh kept what the first wrote.
  expectSameAsLive(tree, 0, "after two refreshes");

  // Past a quarter of the index: merged, and the file beside it goes.
  for (int i = 3; i < 30; ++i) tree.addFile("f" + std::to_string(i) + "/new");
  settle();
  EXPECT_EQ(search(tree.root(), m_index, IndexUse::Refresh).listed, 27);
  EXPECT_NE(contents(".index"), index);
  EXPECT_EQ(contents(".fresh"), 0u);
  expectSameAsLive(tree, 0, "after the merge");

  // An update makes the index anew, without what refreshes wrote beside it.
  tree.addFile("f31/new");
  settle();
  search(tree.path("f31"), m_index, IndexUse::Refresh);
  EXPECT_NE(contents(".fresh"), 0u);
  this->index(tree);
  EXPECT_EQ(contents(".fresh"), 0u);
  expectSameAsLive(tree, 0, "after the update");
}

// A writer that dies half-way leaves its temporary file behind, never a torn
// index: searches go on with the index as it was, and the next update
// removes what the dead writer left, but not what a live one is writing.
TEST_P(IndexedSearch, AWriterThatDiesLeavesTheIndexAsItWas) {
  TreeFixture tree;
  makeMixedTree(tree);
  index(tree);
  const std::string folder = m_cache.path("index");
  const auto names = [&] {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.' || std::strncmp(e->d_name, ".new-", 5) == 0) out.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = names();
  ASSERT_EQ(before.size(), 1u);
  // An update dies once it has read every folder, before its rename.
  tree.addFile("m/late.txt");
  settle();
  const std::string out = runInChild([&] {
    struct DieAtTheEnd : CFileIndexEvents {
      void progress(const CFileIndexProgress& p, bool&) override {
        if (p.currentFolder.isEmpty()) ::_exit(0);
      }
    } events;
    CFileIndex dying(decodeName(folder));
    dying.setEvents(&events);
    dying.update({tree.rootText()});
    return std::string("not killed");
  });
  EXPECT_EQ(out, "");
  std::vector<std::string> after = names();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  expectSameAsLive(tree, 1, "after a refresh that died");
  // A writer that is alive holds its file locked, and keeps it.
  const int live = ::open((folder + "/.new-alive").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  index(tree);
  after = names();
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.front(), ".new-alive");
  ::close(live);
  expectSameAsLive(tree, 0, "after the update");
}

// An index that cannot be trusted is not used: every folder is listed, and
// the search gives what it gives without an index.
TEST_P(IndexedSearch, ListsEverythingWhenTheIndexCannotBeTrusted) {
  TreeFixture tree;
  makeMixedTree(tree);
  const int folders = search(tree.root(), nullptr).listed;
  const std::string folder = m_cache.path("index");
  const auto files = [&] {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
    ::closedir(dir);
    return names;
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  const Case cases[] = {
      {"its folder open to others", [&] { ::chmod(folder.c_str(), 0755); }},
      {"a file open to others", [&] { ::chmod(files().front().c_str(), 0644); }},
      {"a file cut short", [&] { ::truncate(files().front().c_str(), 100); }},
      {"a file of garbage",
       [&] {
         const std::string name = files().front();
         ::unlink(name.c_str());
         const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0600);
         std::string garbage(10000, 'x');
         (void)!::write(fd, garbage.data(), garbage.size());
         ::close(fd);
       }},
      {"a FIFO in a file's place",
       [&] {
         const std::string name = files().front();
         ::unlink(name.c_str());
         ::mkfifo(name.c_str(), 0600);
       }},
      {"a link in a file's place",
       [&] {
         const std::string name = files().front();
         ::rename(name.c_str(), (folder + "/elsewhere").c_str());
         ::symlink("elsewhere", name.c_str());
       }},
      {"its folder a link to one",
       [&] {
         ::rename(folder.c_str(), (folder + "-real").c_str());
         ::symlink((folder + "-real").c_str(), folder.c_str());
       }},
  };
  for (const Case& c : cases) {
    index(tree);
    ASSERT_EQ(search(tree.root(), m_index).listed, 0) << c.what;
    c.spoil();
    const Outcome spoilt = search(tree.root(), m_index);
    EXPECT_EQ(spoilt.events, search(tree.root(), nullptr).events) << c.what;
    EXPECT_EQ(spoilt.listed, folders) << c.what;
    // The next update makes it anew; it never writes through a link.
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      EXPECT_THROW(m_index->update({tree.rootText()}), Error) << c.what;
      ::unlink(folder.c_str());
      ::rename((folder + "-real").c_str(), folder.c_str());
    }
    ::chmod(folder.c_str(), 0700);
    index(tree);
    EXPECT_EQ(search(tree.root(), m_index).listed, 0) << c.what;
  }
}

TEST_P(IndexedSearch, AnIndexMadeWithOtherCredentialsIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can change its groups";
  TreeFixture tree;
  makeMixedTree(tree);
  index(tree);
  const std::string out = runInChild([&] {
    // Another group could read folders that this one cannot.
    const gid_t groups[] = {12345};
    if (::setgroups(1, groups) != 0) return std::string("setgroups failed");
    return std::to_string(search(tree.root(), m_index).listed);
  });
  EXPECT_EQ(out, std::to_string(search(tree.root(), nullptr).listed));
}

TEST_P(IndexedSearch, VisitsABindMountedFolderOnce) {
  TreeFixture tree;
  tree.create({"a/loop", "b/c"}, {"x.txt", "a/y.txt", "b/z.txt", "b/c/w.txt"});
  const std::string out = runInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(tree.path("b").c_str(), tree.path("a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("skip: ") + std::strerror(errno);
    index(tree);
    const Outcome live = search(tree.root(), nullptr);
    const Outcome indexed = search(tree.root(), m_index);
    if (indexed.events != live.events) return "differs:\n" + indexed.events + "\nfrom:\n" + live.events;
    return "listed " + std::to_string(indexed.listed) + "\n" + live.events;
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no mount namespace here (" << out.substr(6) << ")";
  // b, shown again at a/loop, is searched where the walk meets it first.
  const std::string r = tree.root();
  EXPECT_EQ(out, "listed 0\nS " + r + "\nF " + r + "/x.txt\nS " + r + "/a\nF " + r + "/a/y.txt\nS " + r +
                     "/a/loop\nF " + r + "/a/loop/z.txt\nS " + r + "/a/loop/c\nF " + r + "/a/loop/c/w.txt\n");
}

// What the searching user may not read: a live search reports it, and so
// does a search with the index, whether the folder was shut before the
// index was made or after. Below a folder that may be read but not entered,
// nothing is reached, however unchanged the index holds what lies there.
// Root reads every folder, so the searches run as nobody.
TEST_P(IndexedSearch, ReportsWhatALiveSearchCannotRead) {
  struct Case {
    const char* what;
    const char* folder;
    mode_t mode;
    bool beforeIndexing;
  };
  const Case cases[] = {
      {"a folder shut before the indexing", "A", 0, true},
      {"a folder shut after the indexing", "A", 0, false},
      {"a folder that may be read, not entered", "m", 0644, false},
      {"a folder above others shut", "m", 0, false},
  };
  for (const Case& c : cases) {
    TreeFixture tree, cache;
    makeMixedTree(tree);
    // Looked at without being opened, as it has no subfolders.
    tree.addFile("m/leaf/l.txt");
    if (::geteuid() == 0) {
      for (const TreeFixture* t : {&tree, &cache}) {
        ASSERT_EQ(::lchown(t->root().c_str(), 65534, 65534), 0);
        for (const auto& e : std::filesystem::recursive_directory_iterator(t->root()))
          ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
      }
    }
    const std::string out = runInChild([&] {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                               ::setresuid(65534, 65534, 65534) != 0))
        return std::string("cannot drop privileges");
      auto ownIndex = std::make_shared<CFileIndex>(QString::fromStdString(cache.path("index")));
      ownIndex->setThreads(g_threads);
      if (c.beforeIndexing) ::chmod(tree.path(c.folder).c_str(), c.mode);
      settle();
      try {
        ownIndex->update({tree.rootText()});
      } catch (const Error& e) {
        return "update: " + e.description().toStdString();
      }
      if (!c.beforeIndexing) ::chmod(tree.path(c.folder).c_str(), c.mode);
      const Outcome live = search(tree.root(), nullptr);
      const Outcome indexed = search(tree.root(), ownIndex);
      if (live.events.find("E ") == std::string::npos) return "nothing shut: " + live.events;
      if (indexed.listed >= live.listed) return std::string("the index was not used");
      return indexed.events == live.events ? std::string("ok")
                                           : "differs:\n" + indexed.events + "\nfrom:\n" + live.events;
    });
    ::chmod(tree.path(c.folder).c_str(), 0755);
    EXPECT_EQ(out, "ok") << c.what;
  }
}

// A stop ends a search with the index where it ends one without: at the
// folder whose SearchStatus() asked for it, with nothing after that, wherever
// the folder came from (the index, a listing below folders the index gave,
// or the last folder). A refreshing search stopped on the way leaves an
// index that still gives what a live search gives.
TEST_P(IndexedSearch, AStopEndsTheSearchWhereALiveOneEnds) {
  TreeFixture tree;
  makeMixedTree(tree);
  for (int i = 0; i < 30; ++i) tree.addFile("wide/f" + std::to_string(i) + "/x.txt");
  index(tree);
  tree.addFile("m/inner/deep/new.txt");
  const Outcome whole = search(tree.root(), nullptr);
  const auto statusCount = [](const std::string& events) {
    size_t n = events.rfind("S ", 0) == 0 ? 1 : 0;
    for (size_t at = events.find("\nS "); at != std::string::npos; at = events.find("\nS ", at + 1)) ++n;
    return static_cast<int>(n);
  };
  const int folders = statusCount(whole.events);
  const auto stopped = [&](const std::shared_ptr<CFileIndex>& index, IndexUse use, int at) {
    return test::searchWith(tree.root(), index, use, "*", true, CSearchOptions(), at).events;
  };
  for (const int at : {1, 4, 6, folders / 2, folders - 1, folders}) {
    const std::string live = stopped(nullptr, IndexUse::Read, at);
    // What a live search shows up to its stop, and not a line more.
    ASSERT_EQ(statusCount(live), at);
    const size_t lastLine = live.size() < 2 || live.rfind('\n', live.size() - 2) == std::string::npos
                                ? 0
                                : live.rfind('\n', live.size() - 2) + 1;
    ASSERT_EQ(live.compare(lastLine, 2, "S "), 0) << "a line after the stop: " << live;
    EXPECT_EQ(stopped(m_index, IndexUse::Read, at), live) << "stopped at folder " << at;
    EXPECT_EQ(stopped(m_index, IndexUse::Refresh, at), live) << "stopped at folder " << at << ", refreshing";
    EXPECT_EQ(search(tree.root(), m_index).events, whole.events) << "after a refresh stopped at folder " << at;
  }
}

// A stop asked for while a subtree is taken from the index ends it at the
// next folder: the changed folder after the one being listed when the stop
// came is never listed.
std::atomic<CFileSearch*> g_stopping{nullptr};
std::atomic<int> g_readsAfterStop{0};

long stoppingReader(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  if (n != 0) return n;
  if (CFileSearch* search = g_stopping.exchange(nullptr))
    search->requestStop();
  else
    g_readsAfterStop.fetch_add(1);
  return n;
}

TEST_P(IndexedSearch, AStopEndsASubtreeTakenFromTheIndexAtTheNextFolder) {
  if (GetParam() != 1) GTEST_SKIP() << "helpers see the stop only once the walk's own thread has";
  TreeFixture tree;
  tree.create({"p/c1", "p/c2", "p/c3", "p/c4"}, {"p/c2/x.txt"});
  index(tree);
  tree.addFile("p/c1/new.txt");
  tree.addFile("p/c3/new.txt");
  const std::string whole = search(tree.root(), nullptr).events;
  setDirentReader(stoppingReader);
  auto search = std::make_shared<CFileSearch>();
  test::EventLines lines;
  search->setThreads(1);
  search->setEvents(&lines);
  search->setSearchPath(decodeName(tree.root()));
  search->setIncludeSubfolders(true);
  search->setIndex(m_index, IndexUse::Read);
  g_readsAfterStop = 0;
  g_stopping = search.get();
  search->Search(QStringLiteral("*"));
  setDirentReader(nullptr);
  EXPECT_EQ(g_stopping.load(), nullptr) << "p/c1 was not listed";
  EXPECT_EQ(g_readsAfterStop.load(), 0) << "p/c3 was listed after the stop";
  EXPECT_EQ(whole.compare(0, lines.text.size(), lines.text), 0) << lines.text;
}

// A change made in the same tick as the listing that went into the index
// may leave the folder's stamps as they were. Only filesystems without
// fine-grained stamps show it: ramfs does, which takes root to mount.
TEST_P(IndexedSearch, FindsChangesMadeInTheTickOfTheIndexing) {
  TreeFixture tree;
  tree.addFolder("ram");
  const std::string out = runInChild([&] {
    const std::string ram = tree.path("ram");
    if (std::string skip = test::mountRamfs(ram); !skip.empty()) return skip;
    const std::string folder = ram + "/f";
    ::mkdir(folder.c_str(), 0755);
    settle();
    m_index->update({decodeName(ram)});
    int sameTick = 0;
    // On a busy machine a thread may lose the CPU between the two changes:
    // tries until a few fell in one tick.
    for (int i = 0; i < 200 && sameTick < 3; ++i) {
      const std::string first = folder + "/first" + std::to_string(i);
      const std::string second = folder + "/second" + std::to_string(i);
      ::close(::open(first.c_str(), O_CREAT | O_WRONLY, 0644));
      // The search lists the folder as it is now, and would keep that
      // listing; right after the listing, before the index is written, the
      // folder changes again.
      bool same = false;
      Lines lines;
      lines.onStatus = [&](const QString&) {
        struct stat before, after;
        ::stat(folder.c_str(), &before);
        ::close(::open(second.c_str(), O_CREAT | O_WRONLY, 0644));
        ::stat(folder.c_str(), &after);
        same = before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
               before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
      };
      auto refreshing = std::make_shared<CFileSearch>();
      refreshing->setThreads(g_threads);
      refreshing->setEvents(&lines);
      refreshing->setSearchPath(decodeName(folder));
      refreshing->setIndex(m_index, IndexUse::Refresh);
      refreshing->Search(QStringLiteral("*"));
      if (!same) continue;
      ++sameTick;
      const Outcome indexed = search(ram, m_index);
      const Outcome live = search(ram, nullptr);
      if (indexed.events != live.events) return "differs:\n" + indexed.events + "\nfrom:\n" + live.events;
    }
    return sameTick > 0 ? std::string("ok") : std::string("skip: no change fell in the same tick");
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << out.substr(6);
  EXPECT_EQ(out, "ok");
}

}  // namespace
}  // namespace ombrix
