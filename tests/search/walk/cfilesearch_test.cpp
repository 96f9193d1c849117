// SPDX-License-Identifier: MIT
#include "treefixture.h"
#include "walk/folderlisting_testing.h"
#include "walk/mounttable_testing.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrix {
namespace {

using test::runInChild;
using test::TreeFixture;

// The threads every search of a case walks with: see Search.
int g_threads = 0;

// Every case runs twice: folders listed on the calling thread only, and
// listed ahead by four helper threads. The events must not tell the two
// apart.
class Search : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { g_threads = GetParam(); }
  void TearDown() override { g_threads = 0; }
};

INSTANTIATE_TEST_SUITE_P(Walk, Search, ::testing::Values(1, 5), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 1 ? std::string("Inline") : std::string("Helpers");
});

// Records every event as "S <folder>" or "F <full path>", and lets a test
// act inside the handlers.
class Recorder : public CFileSearchEvents {
 public:
  std::vector<std::string> events;
  std::vector<std::string> found;  // full paths, in order
  std::vector<std::shared_ptr<CFileInfo>> records;
  std::function<void(const QString&, bool&)> onStatus;
  std::function<void(const std::shared_ptr<CFileInfo>&)> onFound;

  void Found(const std::shared_ptr<CFileInfo>& info) override {
    events.push_back("F " + info->FullPath().toStdString());
    found.push_back(info->FullPath().toStdString());
    records.push_back(info);
    if (onFound) onFound(info);
  }
  void SearchStatus(const QString& folder, bool& cancel) override {
    events.push_back("S " + folder.toStdString());
    if (onStatus) onStatus(folder, cancel);
  }
};

std::shared_ptr<CFileSearch> makeSearch(const QString& path, bool subfolders, Recorder& events) {
  auto search = std::make_shared<CFileSearch>();
  search->setSearchPath(path);
  search->setIncludeSubfolders(subfolders);
  search->setEvents(&events);
  search->setThreads(g_threads);
  return search;
}

// The number of the Error that call raises, or 0 when it raises none.
int errorOf(const std::function<void()>& call, QString* description = nullptr) {
  try {
    call();
  } catch (const Error& e) {
    if (description) *description = e.description();
    return e.number();
  }
  return 0;
}

// A tree with hidden names, links, a FIFO and names that sort differently
// by bytes and by letters.
void makeMixedTree(TreeFixture& tree) {
  tree.create({"A", "m/inner", "z", ".hidden"},
              {"b.txt", "a.txt", "C.txt", "notes.md", "Makefile", ".profile", "m/y.txt", "m/inner/x.TXT", "z/deep.txt",
               ".hidden/secret.txt", "A/readme"});
  tree.addLink("link.txt", "a.txt");
  tree.addLink("m/up", "..");
  tree.addFifo("pipe.txt");
}

struct FindCase {
  const char* pattern;
  bool subfolders;
  std::vector<std::string> expected;
};

TEST_P(Search, FindsTheMatchingEntries) {
  TreeFixture tree;
  makeMixedTree(tree);
  const FindCase cases[] = {
      {"*.txt", false, {"C.txt", "a.txt", "b.txt", "link.txt", "pipe.txt"}},
      {"*.txt",
       true,
       {"C.txt", "a.txt", "b.txt", "link.txt", "pipe.txt", ".hidden/secret.txt", "m/y.txt", "m/inner/x.TXT",
        "z/deep.txt"}},
      {"*.md; makefile", false, {"notes.md", "Makefile"}},
      {"*.*", false, {"C.txt", "a.txt", "b.txt", "link.txt", "pipe.txt", "notes.md", "Makefile", ".profile"}},
      {"up", true, {"m/up"}},  // a link to a folder is a match, not a folder
      {"inner", true, {}},
      {"readme", true, {"A/readme"}},
  };
  for (const FindCase& c : cases) {
    Recorder events;
    auto search = makeSearch(tree.rootText(), c.subfolders, events);
    search->Search(QString::fromUtf8(c.pattern));
    EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths(c.expected)) << c.pattern;
    EXPECT_EQ(search->Files()->Count(), static_cast<int>(c.expected.size())) << c.pattern;
    for (const auto& r : events.records) EXPECT_EQ(search->Files()->Item(r->FullPath()), r);
  }
}

TEST_P(Search, RaisesEventsDepthFirstInNameOrder) {
  TreeFixture tree;
  makeMixedTree(tree);
  const std::string r = tree.root();
  Recorder events;
  auto search = makeSearch(tree.rootText() + "/", true, events);
  search->Search(QStringLiteral("*.txt"));
  const std::vector<std::string> expected = {
      "S " + r,
      "F " + r + "/C.txt",
      "F " + r + "/a.txt",
      "F " + r + "/b.txt",
      "F " + r + "/link.txt",
      "F " + r + "/pipe.txt",
      "S " + r + "/.hidden",
      "F " + r + "/.hidden/secret.txt",
      "S " + r + "/A",
      "S " + r + "/m",
      "F " + r + "/m/y.txt",
      "S " + r + "/m/inner",
      "F " + r + "/m/inner/x.TXT",
      "S " + r + "/z",
      "F " + r + "/z/deep.txt",
  };
  EXPECT_EQ(events.events, expected);

  Recorder again;
  auto second = makeSearch(tree.rootText(), true, again);
  second->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(again.events, expected) << "a second run must see the same order";
}

// Names that share their first 8 or 16 bytes, end at those lengths, or
// differ only past them, and bytes above 0x7f: files, then folders, each
// in byte order (folders show in the order their status comes).
TEST_P(Search, OrdersNamesByTheirBytesWhereverTheyDiffer) {
  const std::vector<std::string> files = {"file1234",
                                          "file1234.txt",
                                          "file12345",
                                          "file1234567890ab",
                                          "file1234567890ab.txt",
                                          "file1234567890abc",
                                          "file1234567890aa",
                                          "file1234567890a",
                                          "file123456789",
                                          "FILE",
                                          "file\xc3\xa9",
                                          "file\xc3\xbf",
                                          "f",
                                          "file1234567890ab\xc3\xa9"};
  std::vector<std::string> folders = {"dir1234567890abX", "dir1234567890ab", "dir12345", "dir"};
  // Twelve that differ only past their first sixteen bytes, made out of
  // order, so that no listing order gives their order by chance.
  std::vector<std::string> tails;
  for (const char* tail : {"k", "c", "\xc3\xa9", "a", "j", "", "e", "l", "b", "i", "d", "f"})
    tails.push_back(std::string("same_sixteen_byt") + tail);
  TreeFixture tree;
  for (const std::string& name : files) tree.addFile(name);
  for (const std::string& name : tails) tree.addFile(name);
  for (const std::string& name : folders) tree.addFolder(name);
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*"));

  std::vector<std::string> sortedFiles = files;
  sortedFiles.insert(sortedFiles.end(), tails.begin(), tails.end());
  std::sort(sortedFiles.begin(), sortedFiles.end());
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> expected = {"S " + tree.root()};
  for (const std::string& name : sortedFiles) expected.push_back("F " + tree.root() + "/" + name);
  for (const std::string& name : folders) expected.push_back("S " + tree.root() + "/" + name);
  EXPECT_EQ(events.events, expected);
}

TEST_P(Search, RecordIsInFilesBeforeFound) {
  TreeFixture tree;
  tree.create({"sub"}, {"one.txt", "two.txt", "sub/three.txt"});
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  int seen = 0;
  events.onFound = [&](const std::shared_ptr<CFileInfo>& info) {
    ++seen;
    EXPECT_EQ(search->Files()->Count(), seen);
    EXPECT_EQ(search->Files()->Item(info->FullPath()), info);
  };
  search->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(events.found.size(), 3u);
}

// A receiver set inside a handler gets every event from the next one on,
// the rest of the same folder included.
TEST_P(Search, AReceiverSetInsideAHandlerGetsTheNextEvent) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.txt", "b.txt", "c.txt", "sub/d.txt"});
  const std::vector<std::string> after = {"F " + tree.path("b.txt"), "F " + tree.path("c.txt"), "S " + tree.path("sub"),
                                          "F " + tree.path("sub/d.txt")};
  for (const bool inFound : {false, true}) {
    for (const bool keepFiles : {true, false}) {
      SCOPED_TRACE(std::string(inFound ? "in Found" : "in SearchStatus") + (keepFiles ? ", kept" : ", not kept"));
      Recorder first, second;
      auto search = makeSearch(tree.rootText(), true, first);
      search->setThreads(GetParam() + 1);
      search->setKeepFiles(keepFiles);
      if (inFound)
        first.onFound = [&](const std::shared_ptr<CFileInfo>&) { search->setEvents(&second); };
      else
        first.onStatus = [&](const QString&, bool&) { search->setEvents(&second); };
      search->Search(QStringLiteral("*.txt"));
      std::vector<std::string> expected = {"S " + tree.root()};
      std::vector<std::string> rest = after;
      if (inFound)
        expected.push_back("F " + tree.path("a.txt"));
      else
        rest.insert(rest.begin(), "F " + tree.path("a.txt"));
      EXPECT_EQ(first.events, expected);
      EXPECT_EQ(second.events, rest);
    }
  }
}

// A receiver that disconnects and destroys itself inside a handler, as the
// header allows, gets no further call; the search goes on and keeps every
// match.
TEST_P(Search, AReceiverMayDisconnectAndDestroyItselfInsideAHandler) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.txt", "b.txt", "sub/c.txt", "sub/d.txt"});
  class SelfDestroying : public CFileSearchEvents {
   public:
    SelfDestroying(CFileSearch& search, std::string when, std::vector<std::string>& events)
        : m_search(search), m_when(std::move(when)), m_events(events) {}
    void Found(const std::shared_ptr<CFileInfo>& info) override { seen("F " + info->FullPath().toStdString()); }
    void SearchStatus(const QString& folder, bool&) override { seen("S " + folder.toStdString()); }

   private:
    void seen(const std::string& event) {
      m_events.push_back(event);
      if (event != m_when) return;
      m_search.setEvents(nullptr);
      delete this;
    }
    CFileSearch& m_search;
    std::string m_when;
    std::vector<std::string>& m_events;
  };
  const std::vector<std::string> all = {
      "S " + tree.root(),      "F " + tree.path("a.txt"),     "F " + tree.path("b.txt"),
      "S " + tree.path("sub"), "F " + tree.path("sub/c.txt"), "F " + tree.path("sub/d.txt")};
  for (size_t last = 0; last < all.size(); ++last) {
    for (const bool keepFiles : {true, false}) {
      SCOPED_TRACE(all[last] + (keepFiles ? ", kept" : ", not kept"));
      auto search = std::make_shared<CFileSearch>();
      search->setSearchPath(tree.rootText());
      search->setIncludeSubfolders(true);
      search->setThreads(GetParam() + 1);
      search->setKeepFiles(keepFiles);
      std::vector<std::string> events;
      search->setEvents(new SelfDestroying(*search, all[last], events));
      search->Search(QStringLiteral("*.txt"));
      EXPECT_EQ(events, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(last) + 1));
      EXPECT_EQ(search->Files()->Count(), keepFiles ? 4 : 0);
    }
  }
}

// A record that a handler keeps stays the record of its own file, however
// many matches come after it, whether Files() keeps them or not.
TEST_P(Search, RecordsKeptByAHandlerKeepTheirFile) {
  TreeFixture tree;
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    const std::string relative = (i < 6 ? "" : "sub/") + std::string("f") + char('a' + i) + ".txt";
    tree.addFile(relative, std::string(size_t(i) + 1, 'x'));
    paths.push_back(tree.path(relative));
  }
  // Keeps every third record and lets the others go at once, so that
  // records can be made anew or reused between the kept ones; of the kept
  // ones, every other has a detail read while it is handled.
  class KeepSome : public CFileSearchEvents {
   public:
    std::vector<std::string> found;
    std::vector<std::shared_ptr<CFileInfo>> kept;
    void Found(const std::shared_ptr<CFileInfo>& info) override {
      found.push_back(info->FullPath().toStdString());
      if (found.size() % 3 != 1) return;
      if (kept.size() % 2 == 1) {
        EXPECT_GT(info->Size(), 0);
      }
      kept.push_back(info);
    }
    void SearchStatus(const QString&, bool&) override {}
  };
  for (const bool keepFiles : {true, false}) {
    SCOPED_TRACE(keepFiles ? "kept" : "not kept");
    KeepSome events;
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(tree.rootText());
    search->setIncludeSubfolders(true);
    search->setEvents(&events);
    search->setThreads(GetParam() + 1);
    search->setKeepFiles(keepFiles);
    search->Search(QStringLiteral("*.txt"));
    ASSERT_EQ(events.found, paths);
    ASSERT_EQ(events.kept.size(), 4u);
    for (size_t k = 0; k < events.kept.size(); ++k) {
      const auto& record = events.kept[k];
      const size_t i = 3 * k;
      EXPECT_EQ(record->FullPath().toStdString(), paths[i]);
      EXPECT_EQ(record->Size(), qint64(i) + 1);
      if (keepFiles) {
        EXPECT_EQ(search->Files()->Item(record->FullPath()), record);
      }
    }
  }
}

// A match directly in the root folder is found under "/" + its name.
TEST_P(Search, FindsMatchesDirectlyInTheRoot) {
  Recorder events;
  auto search = makeSearch(QStringLiteral("/"), false, events);
  search->setThreads(GetParam() + 1);
  search->Search(QStringLiteral("*"));
  if (events.records.empty()) GTEST_SKIP() << "nothing but folders in /";
  for (const auto& record : events.records) {
    SCOPED_TRACE(record->FullPath().toStdString());
    EXPECT_EQ(record->FullPath(), u'/' + record->FileName());
    EXPECT_EQ(search->Files()->Item(record->FullPath()), record);
    EXPECT_EQ(search->Files()->Item(u'/' + record->FullPath()), nullptr);
    EXPECT_EQ(search->Files()->Item(record->FileName()), nullptr);
    struct stat st;
    EXPECT_EQ(::lstat(encodeName(record->FullPath()).constData(), &st), 0);
  }
}

// One folder whose matches' names take more than the blocks the list keeps
// names in (the sanitizer build catches a block too small).
TEST_P(Search, FindsAFolderWhoseNamesTakeMoreThanAMegabyte) {
  TreeFixture tree;
  std::vector<std::string> names;
  for (int i = 0; i < 4400; ++i) {
    std::string name = std::to_string(10000 + i);
    name.resize(250, 'n');
    names.push_back(name);
  }
  tree.create({}, names);
  Recorder events;
  auto search = makeSearch(tree.rootText(), false, events);
  search->setThreads(GetParam() + 1);
  search->Search(QStringLiteral("*"));
  ASSERT_EQ(events.found.size(), names.size());
  ASSERT_EQ(search->Files()->Count(), int(names.size()));
  for (const std::string& name : names) {
    const auto record = search->Files()->Item(tree.pathText(name));
    ASSERT_TRUE(record) << name;
    EXPECT_EQ(record->FileName().toStdString(), name);
  }
}

TEST_P(Search, EachSearchStartsWithAnEmptyList) {
  TreeFixture tree;
  tree.create({}, {"one.txt", "two.md"});
  Recorder events;
  auto search = makeSearch(tree.rootText(), false, events);
  search->Search(QStringLiteral("*.txt"));
  search->Search(QStringLiteral("*.md"));
  EXPECT_EQ(search->Files()->Count(), 1);
  EXPECT_TRUE(search->Files()->Item(tree.pathText("two.md")));
  EXPECT_FALSE(search->Files()->Item(tree.pathText("one.txt")));
}

TEST_P(Search, CancelEndsTheSearchAtOnce) {
  TreeFixture tree;
  tree.create({"a", "b", "c"}, {"x.txt", "a/x.txt", "b/x.txt", "c/x.txt"});
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  events.onStatus = [&](const QString& folder, bool& cancel) { cancel = folder.endsWith(QLatin1String("/a")); };
  search->Search(QStringLiteral("*.txt"));
  const std::vector<std::string> expected = {"S " + tree.root(), "F " + tree.path("x.txt"), "S " + tree.path("a")};
  EXPECT_EQ(events.events, expected);
}

TEST_P(Search, StopsWhenReleasedWhileRunning) {
  TreeFixture tree;
  tree.create({"a", "b"}, {"x.txt", "y.txt", "a/x.txt", "b/x.txt"});
  struct Case {
    const char* name;
    bool inFound;  // release in the first Found, else in the second SearchStatus
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"in SearchStatus",
       false,
       {"S " + tree.root(), "F " + tree.path("x.txt"), "F " + tree.path("y.txt"), "S " + tree.path("a")}},
      {"in Found", true, {"S " + tree.root(), "F " + tree.path("x.txt")}},
  };
  for (const Case& c : cases) {
    Recorder events;
    std::shared_ptr<CFileSearch> holder = makeSearch(tree.rootText(), true, events);
    const std::weak_ptr<CFileSearch> watch = holder;
    int statuses = 0;
    events.onStatus = [&](const QString&, bool&) {
      if (!c.inFound && ++statuses == 2) holder.reset();
    };
    events.onFound = [&](const std::shared_ptr<CFileInfo>&) {
      if (c.inFound) holder.reset();
    };
    // Called the way the window calls it: through its one holder, which
    // goes away while the call runs.
    CFileSearch* const running = holder.get();
    running->Search(QStringLiteral("*.txt"));
    EXPECT_EQ(events.events, c.expected) << c.name;
    EXPECT_TRUE(watch.expired()) << c.name;
  }
}

TEST_P(Search, SkipsWhatVanishesDuringTheWalk) {
  TreeFixture tree;
  tree.create({"a", "b/inner", "c"}, {"a/x.txt", "b/y.txt", "b/inner/w.txt", "c/z.txt"});
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  events.onStatus = [&](const QString& folder, bool&) {
    if (folder != tree.rootText()) return;
    // The root is listed by now; its subfolders are not.
    ::unlink(tree.path("a/x.txt").c_str());
    ::unlink(tree.path("b/inner/w.txt").c_str());
    ::rmdir(tree.path("b/inner").c_str());
    ::unlink(tree.path("b/y.txt").c_str());
    ::rmdir(tree.path("b").c_str());
  };
  search->Search(QStringLiteral("*.txt"));
  const std::vector<std::string> expected = {"S " + tree.root(), "S " + tree.path("a"), "S " + tree.path("c"),
                                             "F " + tree.path("c/z.txt")};
  EXPECT_EQ(events.events, expected);
}

TEST_P(Search, HandlerErrorsLeaveSearch) {
  TreeFixture tree;
  tree.create({"a"}, {"x.txt", "a/y.txt"});
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  events.onFound = [](const std::shared_ptr<CFileInfo>&) { throw std::runtime_error("handler"); };
  EXPECT_THROW(search->Search(QStringLiteral("*.txt")), std::runtime_error);
  EXPECT_EQ(events.found.size(), 1u);

  events.onFound = nullptr;
  events.events.clear();
  events.found.clear();
  search->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths({"x.txt", "a/y.txt"}));
}

TEST_P(Search, DispatchesInputBetweenFolders) {
  TreeFixture tree;
  tree.create({"a", "b"}, {});
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  bool dispatched = false;
  search->setInputDispatcher([&] {
    dispatched = true;
    events.events.emplace_back("dispatch");
  });
  events.onStatus = [&](const QString& folder, bool&) {
    // More than the interval passes in the first folder, so input must be
    // dispatched before the second.
    if (folder == tree.rootText()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
  };
  search->Search(QStringLiteral("*"));
  ASSERT_GE(events.events.size(), 3u);
  EXPECT_EQ(events.events[0], "S " + tree.root());
  EXPECT_EQ(events.events[1], "dispatch");
  EXPECT_TRUE(dispatched);

  search->setInputDispatcher([] { throw Error(kOverflow, QStringLiteral("from the host")); });
  EXPECT_EQ(errorOf([&] { search->Search(QStringLiteral("*")); }), kOverflow);
}

TEST_P(Search, RejectsBadStartFolders) {
  TreeFixture tree;
  tree.create({}, {"file.txt"});
  const QString cases[] = {tree.pathText("missing"), tree.pathText("file.txt"), tree.pathText("file.txt/"), QString()};
  for (const QString& path : cases) {
    Recorder events;
    auto search = makeSearch(path, true, events);
    QString description;
    EXPECT_EQ(errorOf([&] { search->Search(QStringLiteral("*")); }, &description), kPathNotFound) << path.toStdString();
    EXPECT_TRUE(description.contains(path)) << description.toStdString();
    EXPECT_TRUE(events.events.empty());
  }
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  EXPECT_EQ(errorOf([&] { search->Search(QStringLiteral(" ; ")); }), kInvalidArgument);
}

TEST_P(Search, FollowsALinkGivenAsTheStartFolder) {
  TreeFixture tree;
  tree.create({"real"}, {"real/x.txt"});
  tree.addLink("alias", "real");
  Recorder events;
  auto search = makeSearch(tree.pathText("alias"), false, events);
  search->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(events.found, std::vector<std::string>{tree.path("alias/x.txt")});
}

TEST_P(Search, NeverFollowsLinkedFolders) {
  TreeFixture tree;
  tree.create({"a/b"}, {"a/b/x.txt"});
  tree.addLink("a/b/loop", "..");
  tree.addLink("a/self", ".");
  tree.addLink("a/root", tree.root());
  tree.addLink("outside", "/usr");
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*"));
  EXPECT_EQ(TreeFixture::sorted(events.found),
            tree.fullPaths({"a/b/x.txt", "a/b/loop", "a/self", "a/root", "outside"}));
  const std::vector<std::string> folders = {"S " + tree.root(), "S " + tree.path("a"), "S " + tree.path("a/b")};
  std::vector<std::string> statuses;
  for (const std::string& e : events.events)
    if (e[0] == 'S') statuses.push_back(e);
  EXPECT_EQ(statuses, folders);
}

TEST_P(Search, NeverOpensAFifo) {
  TreeFixture tree;
  tree.addFifo("queue");
  tree.addFifo("sub/queue.txt");
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("queue*"));  // a walk that opened one would hang here
  EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths({"queue", "sub/queue.txt"}));
  for (const auto& r : events.records) EXPECT_EQ(r->Size(), 0);
}

TEST_P(Search, FindsNamesThatAreNotUtf8) {
  TreeFixture tree;
  const std::string name = "caf\xe9\xff.txt";
  tree.addFile("sub\xfe/" + name, "hello");
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*.TXT"));
  ASSERT_EQ(events.records.size(), 1u);
  const auto& record = events.records[0];
  EXPECT_EQ(encodeName(record->FullPath()).toStdString(), tree.path("sub\xfe/" + name));
  EXPECT_EQ(encodeName(record->FileName()).toStdString(), name);
  EXPECT_EQ(search->Files()->Item(record->FullPath()), record);
  EXPECT_EQ(record->Size(), 5);
}

// A byte-order mark is part of a name like any other character: a name
// with one is another file than the name without, and a folder named with
// one leads to the files in it.
TEST_P(Search, NamesWithAByteOrderMarkKeepTheirOwnRecords) {
  const std::string bom = "\xEF\xBB\xBF";
  TreeFixture tree;
  tree.addFile("f/a.txt", "x");
  tree.addFile("f/" + bom + "a.txt", "yy");
  tree.addFile("f/" + bom + "sub/b.txt", "zzz");
  const struct {
    std::string relative;
    qint64 size;
  } expected[] = {{"f/a.txt", 1}, {"f/" + bom + "a.txt", 2}, {"f/" + bom + "sub/b.txt", 3}};
  Recorder events;
  auto search = makeSearch(tree.pathText("f"), true, events);
  search->Search(QStringLiteral("*.txt"));
  ASSERT_EQ(events.records.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& record = events.records[i];
    SCOPED_TRACE(expected[i].relative);
    EXPECT_EQ(encodeName(record->FullPath()).toStdString(), tree.path(expected[i].relative));
    EXPECT_EQ(record->Size(), expected[i].size);
    EXPECT_EQ(search->Files()->Item(record->FullPath()), record);
    struct stat st;
    EXPECT_EQ(::lstat(encodeName(record->FullPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_size, expected[i].size);
  }

  // The plain name matches only itself.
  Recorder plain;
  makeSearch(tree.pathText("f"), true, plain)->Search(QStringLiteral("a.txt"));
  EXPECT_EQ(plain.found, std::vector<std::string>{tree.path("f/a.txt")});
}

TEST_P(Search, WalksPathsLongerThanPathMax) {
  TreeFixture tree;
  std::string relative;
  for (int i = 0; i < 24; ++i) {
    if (i) relative += '/';
    relative.append(200, static_cast<char>('a' + i));
  }
  tree.addFile(relative + "/deep.txt", "abc");
  tree.addFile("top.txt");
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*.txt"));
  ASSERT_EQ(TreeFixture::sorted(events.found), tree.fullPaths({relative + "/deep.txt", "top.txt"}));
  const auto deep = search->Files()->Item(tree.pathText(relative + "/deep.txt"));
  ASSERT_TRUE(deep);
  EXPECT_GT(deep->FullPath().size(), 4096);
  EXPECT_EQ(deep->Size(), 3);

  // The deep folder itself as the start.
  Recorder inner;
  auto second = makeSearch(tree.pathText(relative), false, inner);
  second->Search(QStringLiteral("deep.txt"));
  EXPECT_EQ(inner.found, std::vector<std::string>{tree.path(relative + "/deep.txt")});
}

// Every level has a sibling still to come, so the walk holds more pending
// folders than it keeps open and must open some of them again by name.
TEST_P(Search, WalksDeepTreesWithPendingSiblings) {
  TreeFixture tree;
  std::vector<std::string> expected;
  std::string folder;
  for (int level = 0; level < 150; ++level) {
    tree.addFile((folder.empty() ? "" : folder + "/") + "z/leaf.txt");
    expected.push_back((folder.empty() ? "" : folder + "/") + "z/leaf.txt");
    folder += folder.empty() ? "a" : "/a";
  }
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths(expected));
}

// The search's matches one a line, or the error it raised.
std::string searchAndList(const TreeFixture& tree, const char* pattern) {
  Recorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  try {
    search->Search(QString::fromUtf8(pattern));
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  std::string out;
  for (const std::string& e : events.events) out += e + "\n";
  return out;
}

TEST_P(Search, SkipsFoldersItCannotRead) {
  TreeFixture tree;
  tree.create({"open", "shut/inside", "zz"}, {"open/a.txt", "shut/b.txt", "shut/inside/c.txt", "zz/d.txt"});
  ::chmod(tree.root().c_str(), 0755);  // the unprivileged child must reach the tree
  ::chmod(tree.path("shut").c_str(), 0);
  // Root reads every folder, so the search runs as nobody.
  const std::string out = runInChild([&] {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
      return std::string("cannot drop privileges");
    return searchAndList(tree, "*.txt");
  });
  EXPECT_EQ(out, "S " + tree.root() + "\nS " + tree.path("open") + "\nF " + tree.path("open/a.txt") + "\nS " +
                     tree.path("zz") + "\nF " + tree.path("zz/d.txt") + "\n");
}

TEST_P(Search, VisitsABindMountedFolderOnce) {
  TreeFixture tree;
  tree.create({"a/loop", "b"}, {"x.txt", "a/y.txt", "b/z.txt"});
  const std::string out = runInChild([&] {
    // A mount namespace of the child's own keeps the mount from the system.
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
    if (::unshare(flags) != 0) return std::string("skip: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(tree.root().c_str(), tree.path("a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return std::string("skip: ") + std::strerror(errno);
    return searchAndList(tree, "*.txt");
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no mount namespace here (" << out.substr(6) << ")";
  // a/loop shows the root again: the same folder, so it is not walked twice.
  EXPECT_EQ(out, "S " + tree.root() + "\nF " + tree.path("x.txt") + "\nS " + tree.path("a") + "\nF " +
                     tree.path("a/y.txt") + "\nS " + tree.path("b") + "\nF " + tree.path("b/z.txt") + "\n");
}

// A copy of the fixture table in which the device of `folder` is mounted as
// fsType, so that the search sees the test tree on that kind of filesystem.
QString tableWithFolderAs(const TreeFixture& tree, const std::string& folder, const std::string& fsType) {
  struct stat st;
  EXPECT_EQ(::stat(folder.c_str(), &st), 0);
  QFile sample(test::fixturePath("mountinfo-desktop"));
  EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
  const QByteArray device = QByteArray::number(major(st.st_dev)) + ":" + QByteArray::number(minor(st.st_dev));
  // The sample's own line for the folder's device (a tmpfs /tmp is often
  // 0:41, the sample's cifs share) would add its verdict to the one tested.
  QByteArray text;
  for (const QByteArray& line : sample.readAll().split('\n')) {
    if (!line.isEmpty() && line.split(' ').value(2) != device) text += line + '\n';
  }
  text += QByteArray::number(900) + " 1 " + device + " / " + QByteArray::fromStdString(folder) + " rw - " +
          QByteArray::fromStdString(fsType) + " server:/export rw\n";
  const std::string path = tree.path("mountinfo");
  QFile out(QString::fromStdString(path));
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(text);
  return QString::fromStdString(path);
}

TEST_P(Search, LocalDrivesOnlySkipsNetworkFilesystems) {
  TreeFixture tables;
  TreeFixture tree;
  tree.create({"sub"}, {"x.txt", "sub/y.txt"});
  struct Case {
    const char* fsType;
    bool localOnly;
    bool finds;
  };
  const Case cases[] = {{"nfs4", true, false}, {"fuse.sshfs", true, false}, {"proc", true, false},
                        {"nfs4", false, true}, {"ext4", true, true},        {"tmpfs", true, true}};
  for (const Case& c : cases) {
    setSystemMountTablePath(tableWithFolderAs(tables, tree.root(), c.fsType));
    Recorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    search->setLocalDrivesOnly(c.localOnly);
    search->Search(QStringLiteral("*.txt"));
    if (c.finds)
      EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths({"x.txt", "sub/y.txt"})) << c.fsType;
    else
      EXPECT_TRUE(events.events.empty()) << c.fsType;
  }
  setSystemMountTablePath(QString());
}

TEST_P(Search, LocalDrivesOnlyNeverEntersProc) {
  // /proc as the start folder: not a local drive, so nothing at all.
  Recorder direct;
  auto search = makeSearch(QStringLiteral("/proc"), true, direct);
  search->setLocalDrivesOnly(true);
  search->Search(QStringLiteral("*"));
  EXPECT_TRUE(direct.events.empty());

  // From the root, the walk is cut short once it is past where /proc sits
  // in name order; until then nothing under /proc or /sys may appear.
  Recorder events;
  auto fromRoot = makeSearch(QStringLiteral("/"), true, events);
  fromRoot->setLocalDrivesOnly(true);
  bool pastProc = false;
  events.onStatus = [&](const QString& folder, bool& cancel) {
    EXPECT_FALSE(folder == QLatin1String("/proc") || folder.startsWith(QLatin1String("/proc/")));
    EXPECT_FALSE(folder.startsWith(QLatin1String("/sys/")));
    const QString top = folder.section(QLatin1Char('/'), 1, 1);
    if (!top.isEmpty() && encodeName(top) > QByteArray("proc")) pastProc = cancel = true;
  };
  fromRoot->Search(QStringLiteral("*.no-such-extension"));
  EXPECT_TRUE(pastProc);
}

// Also records folderError as "E <folder>: <reason>".
class ErrorRecorder : public Recorder {
 public:
  void folderError(const QString& folder, int, const QString& reason) override {
    events.push_back("E " + folder.toStdString() + ": " + reason.toStdString());
  }
};

// Drops root's privileges in a child, which root needs to meet a folder it
// cannot read. Empty when that worked.
std::string becomeNobody() {
  if (::geteuid() != 0) return std::string();
  if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
    return "cannot drop privileges";
  return std::string();
}

TEST_P(Search, ReportsFoldersItCannotReadInWalkOrder) {
  TreeFixture tree;
  tree.create({"open", "shut/inside", "zz"}, {"open/a.txt", "shut/b.txt", "zz/d.txt"});
  ::chmod(tree.root().c_str(), 0755);
  ::chmod(tree.path("shut").c_str(), 0);
  const std::string out = runInChild([&] {
    if (std::string failed = becomeNobody(); !failed.empty()) return failed;
    ErrorRecorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    search->Search(QStringLiteral("*.txt"));
    std::string lines;
    for (const std::string& e : events.events) lines += e + "\n";
    return lines;
  });
  EXPECT_EQ(out, "S " + tree.root() + "\nS " + tree.path("open") + "\nF " + tree.path("open/a.txt") + "\nE " +
                     tree.path("shut") + ": Permission denied\nS " + tree.path("zz") + "\nF " + tree.path("zz/d.txt") +
                     "\n");
}

TEST_P(Search, ReportsAnUnreadableStartFolder) {
  TreeFixture tree;
  tree.create({"shut"}, {"shut/a.txt"});
  ::chmod(tree.root().c_str(), 0755);
  ::chmod(tree.path("shut").c_str(), 0);
  const std::string out = runInChild([&] {
    if (std::string failed = becomeNobody(); !failed.empty()) return failed;
    ErrorRecorder events;
    auto search = makeSearch(tree.pathText("shut"), true, events);
    search->Search(QStringLiteral("*"));
    std::string lines;
    for (const std::string& e : events.events) lines += e + "\n";
    return lines;
  });
  EXPECT_EQ(out, "E " + tree.path("shut") + ": Permission denied\n");
}

// The tree in, and outside it a tree of the same shape whose files are
// named otherwise. Returns in's file names.
std::vector<std::string> makeTwinTrees(TreeFixture& tree) {
  std::vector<std::string> inside;
  for (const char* top : {"a", "b", "c", "d", "e", "f"}) {
    tree.addChain(std::string("in/") + top, 12, "d", "in.txt");
    tree.addChain(std::string("out/") + top, 12, "d", "out.txt");
    std::string folder = std::string("in/") + top;
    for (int level = 0; level <= 12; ++level, folder += "/d") inside.push_back(folder + "/in.txt");
  }
  return inside;
}

TEST_P(Search, NeverLeavesTheTreeWhenTheStartFolderIsSwappedForALink) {
  for (const rlim_t limit : {rlim_t(0), rlim_t(24)}) {
    TreeFixture tree;
    const std::vector<std::string> inside = makeTwinTrees(tree);
    const std::string out = runInChild([&] {
      // A low limit makes the walk give up descriptors and open folders again.
      const struct rlimit low = {limit, limit};
      if (limit != 0 && ::setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("cannot lower the limit");
      Recorder events;
      auto search = makeSearch(tree.pathText("in"), true, events);
      events.onStatus = [&](const QString& folder, bool&) {
        if (folder != tree.pathText("in/a/d")) return;
        ::rename(tree.path("in").c_str(), tree.path("moved").c_str());
        ::symlink(tree.path("out").c_str(), tree.path("in").c_str());
      };
      search->Search(QStringLiteral("*.txt"));
      std::string lines;
      for (const std::string& path : TreeFixture::sorted(events.found)) lines += path + "\n";
      return lines;
    });
    std::string expected;
    for (const std::string& path : tree.fullPaths(inside)) expected += path + "\n";
    // Every folder is reached below the start folder first opened, whatever
    // its name now leads to.
    EXPECT_EQ(out, expected) << "descriptor limit " << limit;
  }
}

// Listings whose inode numbers are not the ones their folders report, as
// some FUSE filesystems give.
long withOtherInodes(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  for (long pos = 0; pos < n;) {
    auto* d = reinterpret_cast<struct dirent64*>(static_cast<char*>(buffer) + pos);
    d->d_ino ^= 0x5a5a5a;
    pos += d->d_reclen;
  }
  return n;
}

// Folders opened again are checked to be the ones listed, by their own
// identity, however the listings number them.
TEST_P(Search, FindsEverythingWhateverTheDescriptorLimit) {
  TreeFixture tree;
  tree.addChain("", 3000, "d", "f.txt");
  tree.addChain("side", 40, "s", "g.txt");
  // Six levels of two folders each: more folders wait for their second
  // subfolder to be opened than the walk keeps descriptors for.
  std::vector<std::string> level{"b"};
  for (int depth = 0; depth < 6; ++depth) {
    std::vector<std::string> next;
    for (const std::string& folder : level)
      for (const char* side : {"/l", "/r"}) {
        next.push_back(folder + side);
        tree.addFile(next.back() + "/h.txt");
      }
    level = std::move(next);
  }
  for (const DirentReader reader : {DirentReader(nullptr), DirentReader(withOtherInodes)}) {
    const std::string out = runInChild([&] {
      const struct rlimit low = {32, 32};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("cannot lower the limit");
      setDirentReader(reader);
      Recorder events;
      auto search = makeSearch(tree.rootText(), true, events);
      search->Search(QStringLiteral("*.txt"));
      return std::to_string(events.found.size()) + " found, " + std::to_string(search->Files()->Count()) + " kept";
    });
    EXPECT_EQ(out, "3168 found, 3168 kept") << (reader ? "other inodes" : "the system's listing");
  }
}

TEST_P(Search, MemoryGrowsWithDepthNotWithItsSquare) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory, so the peak says nothing here";
#endif
  TreeFixture tree;
  tree.addChain("", 10000, "folder", "level.txt");
  const std::string out = runInChild([&] {
    // Counts, and keeps no path: the paths of 10,000 nested folders alone
    // take 350 million characters.
    struct Counter : CFileSearchEvents {
      size_t folders = 0;
      void Found(const std::shared_ptr<CFileInfo>&) override {}
      void SearchStatus(const QString&, bool&) override { ++folders; }
    } counter;
    struct rusage before, after;
    ::getrusage(RUSAGE_SELF, &before);
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(tree.rootText());
    search->setIncludeSubfolders(true);
    search->setEvents(&counter);
    search->setThreads(g_threads);
    search->Search(QStringLiteral("*.none"));
    ::getrusage(RUSAGE_SELF, &after);
    const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
    return std::to_string(counter.folders) +
           (grownMb < 48 ? " within bounds" : " grew " + std::to_string(grownMb) + " MB");
  });
  EXPECT_EQ(out, "10001 within bounds");
}

TEST_P(Search, RelativeStartFolderIsOpenedFromTheCurrentFolderItself) {
  TreeFixture tree;
  tree.create({"gone"}, {"x.txt"});
  const std::string out = runInChild([&] {
    if (::chdir(tree.path("gone").c_str()) != 0 || ::rmdir(tree.path("gone").c_str()) != 0) return std::string("setup");
    Recorder events;
    auto search = makeSearch(QStringLiteral(".."), true, events);
    search->Search(QStringLiteral("*.txt"));
    std::string lines;
    for (const std::string& path : events.found) lines += path + "\n";
    QString description;
    search->setSearchPath(QStringLiteral("missing/"));
    const int error = errorOf([&] { search->Search(QStringLiteral("*")); }, &description);
    return lines + std::to_string(error) + " " + description.toStdString();
  });
  // With no path for the current folder, records keep the path as typed.
  EXPECT_EQ(out, "../x.txt\n76 Path not found: \"missing/\"");
}

TEST_P(Search, StoppingMidwayGivesThePrefixOfTheWholeWalk) {
  TreeFixture tree;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 6; ++j)
      tree.addChain(std::string("t").append(std::to_string(i)).append("/s").append(std::to_string(j)), 3, "d", "x.txt");
  Recorder whole;
  makeSearch(tree.rootText(), true, whole)->Search(QStringLiteral("*.txt"));
  ASSERT_GT(whole.events.size(), 400u);
  for (size_t stopAt : {1u, 2u, 7u, 40u, 200u}) {
    Recorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    size_t statuses = 0;
    events.onStatus = [&](const QString&, bool& cancel) { cancel = ++statuses == stopAt; };
    search->Search(QStringLiteral("*.txt"));
    ASSERT_LE(events.events.size(), whole.events.size());
    EXPECT_TRUE(std::equal(events.events.begin(), events.events.end(), whole.events.begin())) << stopAt;
    EXPECT_EQ(statuses, stopAt);
  }
}

TEST_P(Search, LocalDrivesOnlySkipsAFilesystemMountedDuringTheSearch) {
  TreeFixture tree;
  tree.create({"late", "sub"}, {"x.txt", "sub/y.txt"});
  const std::string out = runInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("skip: ") + std::strerror(errno);
    Recorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    search->setLocalDrivesOnly(true);
    std::string failed;
    events.onStatus = [&](const QString& folder, bool&) {
      if (folder == tree.rootText() && ::mount("proc", tree.path("late").c_str(), "proc", 0, nullptr) != 0)
        failed = std::string("skip: ") + std::strerror(errno);
    };
    search->Search(QStringLiteral("*"));
    if (!failed.empty()) return failed;
    std::string lines;
    for (const std::string& e : events.events) lines += e + "\n";
    return lines;
  });
  if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot mount here (" << out.substr(6) << ")";
  // Listed before the mount, late is an empty folder; after it, a proc mount
  // that is not entered. Either way nothing of /proc shows.
  const std::string tail = "S " + tree.path("sub") + "\nF " + tree.path("sub/y.txt") + "\n";
  const std::string head = "S " + tree.root() + "\nF " + tree.path("x.txt") + "\n";
  EXPECT_TRUE(out == head + tail || out == head + "S " + tree.path("late") + "\n" + tail) << out;
}

TEST_P(Search, FindsTheSameWhenTheFilesystemGivesNoTypes) {
  TreeFixture tree;
  makeMixedTree(tree);
  tree.addLink("m/tofolder", "inner");
  setDirentReader(test::withoutEntryTypes);
  const FindCase cases[] = {
      {"*.txt",
       true,
       {"C.txt", "a.txt", "b.txt", "link.txt", "pipe.txt", ".hidden/secret.txt", "m/y.txt", "m/inner/x.TXT",
        "z/deep.txt"}},
      {"up; tofolder", true, {"m/up", "m/tofolder"}},  // links to folders: matches, never walked
  };
  for (const FindCase& c : cases) {
    Recorder events;
    makeSearch(tree.rootText(), c.subfolders, events)->Search(QString::fromUtf8(c.pattern));
    EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths(c.expected)) << c.pattern;
  }
  setDirentReader(nullptr);
}

// Swaps the folder "sub" of the folder g_swapRoot for a link to g_swapTarget
// as soon as that folder has been listed: between the listing and the
// opening of its subfolders.
std::string g_swapRoot, g_swapTarget;
ino_t g_swapInode = 0;
long swapAfterListing(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  struct stat st;
  if (n == 0 && g_swapInode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == g_swapInode) {
    g_swapInode = 0;
    ::rename((g_swapRoot + "/sub").c_str(), (g_swapRoot + "/moved").c_str());
    ::symlink(g_swapTarget.c_str(), (g_swapRoot + "/sub").c_str());
  }
  return n;
}

TEST_P(Search, NeverFollowsAFolderSwappedForALinkAfterItWasListed) {
  TreeFixture tree;
  tree.create({"in/sub", "out"}, {"in/x.txt", "in/sub/y.txt", "out/secret.txt"});
  struct stat st;
  ASSERT_EQ(::stat(tree.path("in").c_str(), &st), 0);
  g_swapRoot = tree.path("in");
  g_swapTarget = tree.path("out");
  g_swapInode = st.st_ino;
  setDirentReader(swapAfterListing);
  Recorder events;
  makeSearch(tree.pathText("in"), true, events)->Search(QStringLiteral("*.txt"));
  setDirentReader(nullptr);
  EXPECT_EQ(g_swapInode, 0u) << "the swap did not happen";
  EXPECT_EQ(events.found, std::vector<std::string>{tree.path("in/x.txt")});
}

}  // namespace
}  // namespace ombrix
