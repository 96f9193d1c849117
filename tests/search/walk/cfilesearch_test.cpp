// SPDX-License-Identifier: MIT
#include "treefixture.h"
#include "walk/folderlisting_testing.h"
#include "walk/mounttable_testing.h"
#include "walk/walker.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <seccomp.h>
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

// Also records folderError as "E <folder>: <reason>".
class ErrorRecorder : public Recorder {
 public:
  void folderError(const QString& folder, int, const QString& reason) override {
    events.push_back("E " + folder.toStdString() + ": " + reason.toStdString());
  }
};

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

// The paths a path sink gets, a block at a time, as the records give them:
// names of every length around the sixteen bytes a sort key holds, up to
// the longest a name may be, bytes above 0x7f, in folders of few names and
// of many (sorted by their bytes), both ended by a NUL.
TEST_P(Search, APathSinkGetsThePathsOfTheRecords) {
  class Lines : public CFilePathSink {
   public:
    std::string text;
    void foundPaths(std::string_view block) override { text += block; }
  };
  std::vector<std::string> few = {"f",
                                  "fifteen_bytes__",
                                  "sixteen_bytes___",
                                  "seventeen_bytes__",
                                  "\xc3\xa9t\xc3\xa9",
                                  std::string(255, 'x'),
                                  std::string(16, '\xff')};
  std::vector<std::string> many;
  many.reserve(5000);
  for (int i = 0; i < 5000; ++i)
    many.push_back(std::string(1 + i % 40, static_cast<char>('a' + i % 26)) + std::to_string(i));
  for (const auto& names : {few, many}) {
    TreeFixture tree;
    tree.create({"sub"}, {});
    for (const std::string& name : names) tree.addFile("sub/" + name);
    for (const char terminator : {'\n', '\0'}) {
      Recorder events;
      auto search = makeSearch(tree.rootText(), true, events);
      search->Search(QStringLiteral("*"));
      std::string expected;
      for (const auto& record : events.records) expected += encodeName(record->FullPath()).toStdString() + terminator;
      Lines lines;
      search->setEvents(nullptr);
      search->setPathSink(&lines, terminator);
      search->Search(QStringLiteral("*"));
      ASSERT_EQ(events.found.size(), names.size());
      EXPECT_EQ(lines.text, expected) << names.size() << " names, terminator " << int(terminator);
    }
  }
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

// Runs body in a child with a mount namespace of its own, where it may
// mount without the system seeing it. "skip: REASON" where none can be
// made, as in a chroot.
std::string inMountNamespace(const std::function<std::string()>& body) {
  return runInChild([&] {
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("skip: ") + std::strerror(errno);
    return body();
  });
}

// How often each folder was read to its end, by identity; and one folder
// that lists slowly, so that helpers claim what comes after it first.
std::mutex g_listedMutex;
std::map<std::pair<dev_t, ino_t>, int> g_listed;
ino_t g_slowInode = 0;
long countingListings(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  struct stat st;
  if (n == 0 && ::fstat(fd, &st) == 0) {
    if (st.st_ino == g_slowInode) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(g_listedMutex);
    ++g_listed[{st.st_dev, st.st_ino}];
  }
  return n;
}

// Mount points inside the tree, and folders that mounts show in two places:
// every folder is delivered once, where the walk meets it first, and listed
// once (claims in walk order, as without helpers).
TEST_P(Search, WalksMountsInsideTheTreeAndBoundFoldersOnce) {
  struct Mount {
    const char* source;  // relative to the tree, or "tmpfs" for a new one
    const char* target;
  };
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    std::vector<Mount> mounts;
    std::vector<std::string> files;  // made once mounted, the targets before
    const char* slow;                // a folder that lists slowly, or none
    std::vector<std::string> expected;
  };
  std::vector<std::string> many;  // 3,000 folders, for a claim table that has grown
  many.reserve(3001);
  for (int i = 0; i < 3000; ++i) many.push_back("a/" + std::to_string(10000 + i));
  std::vector<std::string> manyEvents = {"S ", "S a", "F a/x.txt"};
  for (const std::string& folder : many) manyEvents.emplace_back("S " + folder);
  manyEvents.emplace_back("S z");
  many.emplace_back("z/loop");
  const Case cases[] = {
      {"the start folder bound below itself",
       {"a/loop", "b"},
       {{"", "a/loop"}},
       {"x.txt", "a/y.txt", "b/z.txt"},
       nullptr,
       {"S ", "F x.txt", "S a", "F a/y.txt", "S b", "F b/z.txt"}},
      {"a filesystem mounted inside the tree",
       {"in/mnt"},
       {{"tmpfs", "in/mnt"}},
       {"in/mnt/m.txt", "in/mnt/deep/d.txt", "in/i.txt"},
       nullptr,
       {"S ", "S in", "F in/i.txt", "S in/mnt", "F in/mnt/m.txt", "S in/mnt/deep", "F in/mnt/deep/d.txt"}},
      {"a bind loop on another filesystem",
       {"fs"},
       {{"tmpfs", "fs"}, {"fs", "fs/b/loop"}},
       {"fs/a/x.txt"},
       nullptr,
       {"S ", "S fs", "S fs/a", "F fs/a/x.txt", "S fs/b"}},
      {"a folder bound below an earlier sibling, which lists slowly",
       {"a/loop", "b/c"},
       {{"b", "a/loop"}},
       {"a/y.txt", "b/z.txt", "b/c/w.txt"},
       "a",
       {"S ", "S a", "F a/y.txt", "S a/loop", "F a/loop/z.txt", "S a/loop/c", "F a/loop/c/w.txt"}},
      {"a bound folder met after 3,000 others", many, {{"a", "z/loop"}}, {"a/x.txt"}, nullptr, manyEvents},
  };
  for (const Case& c : cases) {
    TreeFixture tree;
    tree.create(c.folders, {});
    const std::string out = inMountNamespace([&] {
      for (const Mount& m : c.mounts) {
        const bool fresh = std::string(m.source) == "tmpfs";
        const std::string source = fresh ? std::string("tmpfs") : tree.path(m.source);
        tree.addFolder(m.target);
        if (::mount(source.c_str(), tree.path(m.target).c_str(), fresh ? "tmpfs" : nullptr, fresh ? 0 : MS_BIND,
                    nullptr) != 0)
          return std::string("skip: ") + std::strerror(errno);
      }
      for (const std::string& file : c.files) tree.addFile(file);
      struct stat st;
      g_slowInode = c.slow && ::stat(tree.path(c.slow).c_str(), &st) == 0 ? st.st_ino : 0;
      setDirentReader(countingListings);
      std::string lines;
      ErrorRecorder events;
      makeSearch(tree.rootText(), true, events)->Search(QStringLiteral("*.txt"));
      for (const std::string& e : events.events) lines += e + "\n";
      for (const auto& [id, times] : g_listed)
        if (times != 1 && g_threads == 1) lines += "listed " + std::to_string(times) + " times\n";
      return lines;
    });
    if (out.rfind("skip: ", 0) == 0) GTEST_SKIP() << "cannot mount here (" << out.substr(6) << ")";
    std::string expected;
    for (const std::string& e : c.expected)
      expected += e.substr(0, 2) + (e.size() == 2 ? tree.root() : tree.path(e.substr(2))) + "\n";
    EXPECT_EQ(out, expected) << c.what;
  }
}

// A copy of the fixture table in which the device of `folder` is mounted as
// fsType, so that the search sees the test tree on that kind of filesystem;
// or, for an empty fsType, not listed at all.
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
  if (!fsType.empty())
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
  // "": a device the table does not list, as a btrfs subvolume's; its kind
  // of filesystem decides.
  const Case cases[] = {{"nfs4", true, false}, {"fuse.sshfs", true, false}, {"proc", true, false},
                        {"nfs4", false, true}, {"ext4", true, true},        {"tmpfs", true, true},
                        {"", true, true}};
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

// From here on in this process, openat2 fails with error, as a container's
// system-call filter answers a call it does not know. Empty when that
// worked; 0 leaves openat2 as it is.
std::string refuseOpenat2(int error) {
  if (error == 0) return std::string();
  const scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_ALLOW);
  const bool loaded = filter && ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(error), SCMP_SYS(openat2), 0) == 0 &&
                      ::seccomp_load(filter) == 0;
  if (filter) ::seccomp_release(filter);
  return loaded ? std::string() : std::string("cannot load the filter");
}

// "N found, N kept, N errors" of a search for *.txt below tree.
std::string countFound(const TreeFixture& tree) {
  ErrorRecorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  search->Search(QStringLiteral("*.txt"));
  const auto errors = std::count_if(events.events.begin(), events.events.end(),
                                    [](const std::string& e) { return e.rfind("E ", 0) == 0; });
  return std::to_string(events.found.size()) + " found, " + std::to_string(search->Files()->Count()) + " kept, " +
         std::to_string(errors) + " errors";
}

// Folders opened again are checked to be the ones listed, by their own
// identity, however the listings number them, and reached below the start
// folder, however the system answers openat2.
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
  struct Case {
    const char* what;
    DirentReader reader;
    int openat2Error;
  };
  const Case cases[] = {
      {"the system's listing", nullptr, 0},
      {"listings that number inodes otherwise", withOtherInodes, 0},
      {"openat2 refused (EPERM)", nullptr, EPERM},
      {"openat2 missing (ENOSYS), other inodes", withOtherInodes, ENOSYS},
  };
  for (const Case& c : cases) {
    const std::string out = runInChild([&] {
      const struct rlimit low = {32, 32};
      if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("cannot lower the limit");
      if (std::string failed = refuseOpenat2(c.openat2Error); !failed.empty()) return failed;
      setDirentReader(c.reader);
      return countFound(tree);
    });
    EXPECT_EQ(out, "3168 found, 3168 kept, 0 errors") << c.what;
  }
}

// A host that holds all but a few of its descriptors: its walk goes on with
// fewer helpers, and in the end its own thread alone, losing nothing.
TEST_P(Search, KeepsWalkingWhenTheHostLeavesFewDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers open a pipe of their own to check memory, and with no descriptor left they report "
                  "a valid object as invalid";
#endif
  TreeFixture tree;
  for (int i = 0; i < 6; ++i) {
    const std::string top = std::string("t").append(std::to_string(i));
    tree.addChain(top, 6, "d", "a.txt");
    for (int j = 0; j < 5; ++j) tree.addChain(top + "/w" + std::to_string(j), 4, "x", "b.txt");
  }
  for (const int free : {6, 7, 8, 10}) {
    for (const DirentReader reader : {DirentReader(nullptr), DirentReader(withOtherInodes)}) {
      const std::string out = runInChild([&] {
        const struct rlimit limit = {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("cannot lower the limit");
        std::vector<int> held;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
        for (int i = 0; i < free && !held.empty(); ++i) {
          ::close(held.back());
          held.pop_back();
        }
        setDirentReader(reader);
        return countFound(tree);
      });
      EXPECT_EQ(out, "192 found, 192 kept, 0 errors")
          << free << " descriptors free, " << (reader ? "other inodes" : "the system's listing");
    }
  }
}

// The process's address space now, in bytes.
size_t addressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Short of memory (ulimit -v), the walk starts no more helpers than the
// room left holds, and helpers that cannot allocate, or cannot be started,
// leave their folders to the walk's own thread: the walk lists what one
// thread lists, whether the room allows no helper, one or two.
TEST_P(Search, ShortOfAddressSpaceListsWhatOneThreadLists) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit here allows";
#endif
  TreeFixture tree;
  for (int i = 0; i < 40; ++i) {
    const std::string top = std::string("t").append(std::to_string(i));
    for (int j = 0; j < 25; ++j) tree.addChain(top + "/w" + std::to_string(j), 1, "x", "b.txt");
  }
  for (const size_t spareMb : {8, 16, 24, 32, 72, 140}) {
    const std::string out = runInChild([&] {
      const rlim_t limit = addressSpace() + (spareMb << 20);
      const struct rlimit space = {limit, limit};
      if (::setrlimit(RLIMIT_AS, &space) != 0) return std::string("cannot limit the address space");
      return countFound(tree);
    });
    EXPECT_EQ(out, "2000 found, 2000 kept, 0 errors") << spareMb << " MB to spare";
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

// Runs g_afterListing once the folder g_listedInode has been listed, between
// its listing and the opening of its subfolders.
std::function<void()> g_afterListing;
// Helpers read it while one of them clears it, so it is atomic.
std::atomic<ino_t> g_listedInode{0};
long actAfterListing(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  struct stat st;
  ino_t listed = g_listedInode.load();
  if (n == 0 && listed != 0 && ::fstat(fd, &st) == 0 && st.st_ino == listed &&
      g_listedInode.compare_exchange_strong(listed, 0))
    g_afterListing();
  return n;
}

// The inode of the folder at path, which must exist.
ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder listed without a descriptor kept, then swapped with its sibling:
// opened again by name, it is no longer the folder listed, and the
// sibling's files never show under its path.
TEST_P(Search, NeverShowsASiblingSwappedInAfterAFolderWasListed) {
  TreeFixture tree;
  tree.create({}, {"a/b/x/c/in.txt", "a/b/y/c/out.txt", "a/b2/k.txt"});
  const std::string out = runInChild([&] {
    // Two descriptors kept, for a and b: x's is not.
    const struct rlimit low = {16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("cannot lower the limit");
    g_listedInode = inodeOf(tree.path("a/b/x"));
    g_afterListing = [&] {
      // Swapped by renames.
      if (::rename(tree.path("a/b/x").c_str(), tree.path("a/b/aside").c_str()) != 0 ||
          ::rename(tree.path("a/b/y").c_str(), tree.path("a/b/x").c_str()) != 0 ||
          ::rename(tree.path("a/b/aside").c_str(), tree.path("a/b/y").c_str()) != 0)
        std::abort();
    };
    setDirentReader(actAfterListing);
    ErrorRecorder events;
    makeSearch(tree.rootText(), true, events)->Search(QStringLiteral("*.txt"));
    std::string lines;
    for (const std::string& e : events.events) lines += e + "\n";
    return lines;
  });
  EXPECT_EQ(out.find(tree.path("a/b/x/c/out.txt")), std::string::npos) << out;
  // Walked by one thread, x's fate is certain: its subfolder is reported.
  if (g_threads == 1) {
    EXPECT_NE(out.find("E " + tree.path("a/b/x/c") + ": Stale file handle"), std::string::npos) << out;
  }
}

// Folders past PATH_MAX with a side folder at each level, under a low
// descriptor limit: most are opened again by a path longer than the system
// takes at once, a piece at a time below the start folder.
TEST_P(Search, ReopensFoldersPastPathMax) {
  TreeFixture tree;
  std::string folder;
  std::vector<std::string> expected;
  for (int i = 0; i < 24; ++i) {
    if (i > 0) folder += '/';
    folder.append(200, static_cast<char>('a' + i));
    expected.push_back(folder + "/s/side.txt");
    tree.addFile(expected.back());
  }
  expected.push_back(folder + "/deep.txt");
  tree.addFile(expected.back());
  const std::string out = runInChild([&] {
    const struct rlimit low = {16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return std::string("cannot lower the limit");
    return countFound(tree);
  });
  EXPECT_EQ(out, "25 found, 25 kept, 0 errors");
}

// Folders renamed as soon as they are delivered: their subfolders are
// opened through the descriptors the walk keeps, which no name can change.
TEST_P(Search, WalksTheSubfoldersOfFoldersRenamedOnceDelivered) {
  TreeFixture tree;
  for (int i = 0; i < 600; ++i) tree.addFile(std::string("f").append(std::to_string(1000 + i)).append("/s/x.txt"));
  ErrorRecorder events;
  auto search = makeSearch(tree.rootText(), true, events);
  events.onStatus = [&](const QString& folder, bool&) {
    const std::string path = folder.toStdString();
    if (path.size() == tree.root().size() + 6) ::rename(path.c_str(), (path + ".moved").c_str());
  };
  search->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(events.found.size(), 600u);
  EXPECT_EQ(std::count_if(events.events.begin(), events.events.end(),
                          [](const std::string& e) { return e.rfind("E ", 0) == 0; }),
            0);
}

// Reads part of the folder g_failInode, then fails with EIO.
ino_t g_failInode = 0;
long failingPartWay(int fd, void* buffer, size_t size) {
  struct stat st;
  if (g_failInode == 0 || ::fstat(fd, &st) != 0 || st.st_ino != g_failInode)
    return ::syscall(SYS_getdents64, fd, buffer, size);
  if (::lseek(fd, 0, SEEK_CUR) == 0) return ::syscall(SYS_getdents64, fd, buffer, std::min<size_t>(size, 256));
  errno = EIO;
  return -1;
}

// A folder that fails part-way: what was read is delivered, then its error.
TEST_P(Search, ReportsAFolderThatFailsPartWayAfterItsMatches) {
  TreeFixture tree;
  std::vector<std::string> files = {"z/last.txt"};
  for (char c = 'a'; c <= 'z'; ++c) files.push_back(std::string("part/") + c + ".txt");
  tree.create({}, files);
  struct stat st;
  ASSERT_EQ(::stat(tree.path("part").c_str(), &st), 0);
  g_failInode = st.st_ino;
  setDirentReader(failingPartWay);
  ErrorRecorder events;
  makeSearch(tree.rootText(), true, events)->Search(QStringLiteral("*.txt"));
  setDirentReader(nullptr);
  g_failInode = 0;
  std::vector<std::string> seen;  // the events with part's matches as one
  for (const std::string& e : events.events)
    if (e.rfind("F " + tree.path("part/"), 0) != 0)
      seen.push_back(e);
    else if (seen.back() != "F part/*")
      seen.emplace_back("F part/*");
  const std::vector<std::string> expected = {"S " + tree.root(),
                                             "S " + tree.path("part"),
                                             "F part/*",
                                             "E " + tree.path("part") + ": Input/output error",
                                             "S " + tree.path("z"),
                                             "F " + tree.path("z/last.txt")};
  EXPECT_EQ(seen, expected);
}

// Only "." and ".." are no entries: names that merely begin with dots are.
TEST_P(Search, FindsNamesThatBeginWithDots) {
  TreeFixture tree;
  tree.create({}, {"..x.txt", "...txt", ".txt", "..dir/in.txt", "...d/in.txt", "..."});
  Recorder events;
  makeSearch(tree.rootText(), true, events)->Search(QStringLiteral("*.txt"));
  EXPECT_EQ(TreeFixture::sorted(events.found),
            tree.fullPaths({"..x.txt", "...txt", ".txt", "..dir/in.txt", "...d/in.txt"}));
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

TEST_P(Search, NeverFollowsAFolderSwappedForALinkAfterItWasListed) {
  TreeFixture tree;
  tree.create({"in/sub", "out"}, {"in/x.txt", "in/sub/y.txt", "out/secret.txt"});
  g_listedInode = inodeOf(tree.path("in"));
  ASSERT_NE(g_listedInode.load(), 0u);
  g_afterListing = [&] {
    ::rename(tree.path("in/sub").c_str(), tree.path("in/moved").c_str());
    ::symlink(tree.path("out").c_str(), tree.path("in/sub").c_str());
  };
  setDirentReader(actAfterListing);
  Recorder events;
  makeSearch(tree.pathText("in"), true, events)->Search(QStringLiteral("*.txt"));
  setDirentReader(nullptr);
  EXPECT_EQ(g_listedInode.load(), 0u) << "the swap did not happen";
  EXPECT_EQ(events.found, std::vector<std::string>{tree.path("in/x.txt")});
}

// The threads of this process now.
int threadsNow() {
  int threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threads += entry.is_directory();
  return threads;
}

// Folders that take some milliseconds to list, as a cold disk's do.
long slowly(int fd, void* buffer, size_t size) {
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return ::syscall(SYS_getdents64, fd, buffer, size);
}

// A search that chooses its threads starts more while listings wait for the
// disk, up to its most, and those that read ahead for it; a count asked for
// is kept to, whatever the disk.
TEST(SearchThreads, GrowWhileListingsWaitForTheDiskUnlessACountIsAskedFor) {
  TreeFixture tree;
  for (int i = 0; i < 20; ++i) tree.addChain(std::string("t").append(std::to_string(i)), 1, "x", "f.txt");
  for (int i = 0; i < 200; ++i) tree.addFile(std::string("w/").append(std::to_string(i)).append("/g.txt"));
  setDirentReader(slowly);
  for (const int asked : {0, 3}) {
    Recorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    search->setThreads(asked);
    const int before = threadsNow();
    int most = 0;
    events.onStatus = [&](const QString&, bool&) { most = std::max(most, threadsNow() - before); };
    search->Search(QStringLiteral("*.txt"));
    EXPECT_EQ(events.found.size(), 240u);
    if (asked == 0) {
      EXPECT_GT(most, static_cast<int>(walkHelperThreads())) << "no helper started for the disk";
      // One more for a sanitizer's own thread, which may start meanwhile.
      EXPECT_LE(most, static_cast<int>(walkDiskHelperThreads() + walkPrefetchThreads()) + 1);
    } else {
      EXPECT_LE(most, asked - 1);
    }
  }
  setDirentReader(nullptr);
}

}  // namespace
}  // namespace ombrix
