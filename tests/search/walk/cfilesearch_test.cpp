// SPDX-License-Identifier: MIT
#include "treefixture.h"
#include "walk/mounttable.h"
#include "walk/walker.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrix {
namespace {

using test::TreeFixture;

// Every case runs twice: folders listed on the calling thread only, and
// listed ahead by helper threads. The events must not tell the two apart.
class Search : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { setWalkHelperThreads(GetParam()); }
  void TearDown() override { setWalkHelperThreads(-1); }
};

INSTANTIATE_TEST_SUITE_P(Walk, Search, ::testing::Values(0, 4), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 0 ? std::string("Inline") : std::string("Helpers");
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
    events.events.push_back("dispatch");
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

// Runs body in a child process and returns what it wrote: for cases that
// change the process itself (its user, its mount namespace).
std::string runInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = body();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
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
  QByteArray text = sample.readAll();
  text += QByteArray::number(900) + " 1 " + QByteArray::number(major(st.st_dev)) + ":" +
          QByteArray::number(minor(st.st_dev)) + " / " + QByteArray::fromStdString(folder) + " rw - " +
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
    MountTable::setSystemTablePath(tableWithFolderAs(tables, tree.root(), c.fsType));
    Recorder events;
    auto search = makeSearch(tree.rootText(), true, events);
    search->setLocalDrivesOnly(c.localOnly);
    search->Search(QStringLiteral("*.txt"));
    if (c.finds)
      EXPECT_EQ(TreeFixture::sorted(events.found), tree.fullPaths({"x.txt", "sub/y.txt"})) << c.fsType;
    else
      EXPECT_TRUE(events.events.empty()) << c.fsType;
  }
  MountTable::setSystemTablePath(QString());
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

}  // namespace
}  // namespace ombrix
