// SPDX-License-Identifier: MIT
#include "walk/walker.h"

#include "treefixture.h"
#include "walk/folderlisting_testing.h"
#include "walk/linuxdirent.h"
#include "walk/mounttable_testing.h"
#include "walk/prefetch_testing.h"
#include "walk/scheduler_testing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

using test::runInChild;
using test::TreeFixture;

// Writes down the walk as text: each folder, its matches, its lines.
class TextSink : public WalkSink {
 public:
  std::string text;
  std::chrono::microseconds perFolder{0};  // a slow host, which helpers outrun
  bool folder(const FolderMatches& f) override {
    if (perFolder.count() > 0) std::this_thread::sleep_for(perFolder);
    text += "S " + std::string(f.path) + "\n";
    for (size_t i = 0; i < f.count; ++i)
      text += "  " + std::string(f.names.substr(f.entries[i].offset, f.entries[i].length)) + "\n";
    for (std::string_view block = f.lines.next(); !block.empty(); block = f.lines.next()) text += block;
    return true;
  }
  bool folderError(std::string_view path, const QString&, int error) override {
    text += "E " + std::string(path) + " " + std::to_string(error) + "\n";
    return true;
  }
  bool between() override { return true; }
};

// Folders that take some milliseconds to list, as a cold disk's do: helpers
// for the disk start.
long slowly(int fd, void* buffer, size_t size) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ::syscall(SYS_getdents64, fd, buffer, size);
}

struct Threads {
  unsigned helpers;
  unsigned most = 0;  // helpers for the disk, when its listings are slow
  bool slow = false;
  size_t prefetch = 0;  // reading ahead for the disk forced on, with a stack of these bytes
};

std::string walk(const TreeFixture& tree, const NamePattern& pattern, Threads threads, size_t readAhead, bool lines,
                 std::chrono::microseconds perFolder = {}) {
  WalkOptions options;
  options.pattern = &pattern;
  options.includeSubfolders = true;
  options.wantRecords = !lines;
  options.wantLines = lines;
  options.lineTerminator = '|';
  options.helpers = threads.helpers;
  options.mostHelpers = threads.most;
  options.readAheadBytes = readAhead;
  TextSink sink;
  sink.perFolder = perFolder;
  if (threads.slow) setDirentReader(slowly);
  forcePrefetch(threads.prefetch);
  walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
  forcePrefetch(0);
  setDirentReader(nullptr);
  // Everything listed ahead was delivered, and so released: else helpers
  // would find less and less room, and stop helping.
  if (readAheadLeftByLastWalk() != 0) sink.text += "left charged: " + std::to_string(readAheadLeftByLastWalk());
  return sink.text;
}

// A mount table that shows the device of folder mounted once, or twice.
QString tableMounting(const TreeFixture& tables, const std::string& folder, int times) {
  struct stat st;
  EXPECT_EQ(::stat(folder.c_str(), &st), 0);
  const std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::string text;
  for (int i = 0; i < times; ++i)
    text += std::to_string(900 + i) + " 1 " + device + " / /mnt/m" + std::to_string(i) + " rw - ext4 /dev/x rw\n";
  const std::string path = tables.path("mountinfo" + std::to_string(times));
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text.data(), static_cast<qint64>(text.size()));
  return QString::fromStdString(path);
}

// Whatever the helpers and however little may be read ahead, the walk
// comes out the same, in the same order; whether its folders are claimed
// by identity (their device is mounted twice) or not.
TEST(Walker, DeliversTheSameWalkWithAnyHelpersAndReadAhead) {
  TreeFixture tree;
  for (int i = 0; i < 9; ++i) {
    const std::string top = std::string("t").append(std::to_string(i));
    tree.addChain(top, i * 3, "deep", "a.txt");
    for (int j = 0; j < i; ++j) tree.addChain(top + "/w" + std::to_string(j), 1, "x", "b.txt");
    tree.addFile(top + "/Z.TXT");
  }
  TreeFixture tables;
  const NamePattern pattern(QStringLiteral("*.txt"));
  for (const int mounts : {1, 2})
    for (const bool lines : {false, true}) {
      setSystemMountTablePath(tableMounting(tables, tree.root(), mounts));
      const std::string inline_ = walk(tree, pattern, {0}, size_t{64} << 20, lines);
      ASSERT_NE(inline_.find("Z.TXT"), std::string::npos);
      struct Config {
        Threads threads;
        size_t readAhead;
      };
      for (const Config c :
           {Config{{1}, size_t{64} << 20}, Config{{4}, size_t{64} << 20}, Config{{4}, 1}, Config{{8}, 4096},
            Config{{1, 12, true}, size_t{64} << 20}, Config{{2, 12, true}, 8192},
            Config{{2, 12, true, size_t{1} << 20}, 8192}, Config{{1, 12, true, 200}, size_t{64} << 20}}) {
        EXPECT_EQ(walk(tree, pattern, c.threads, c.readAhead, lines), inline_)
            << c.threads.helpers << " helpers, up to " << c.threads.most << ", " << c.readAhead
            << " bytes ahead, prefetch " << c.threads.prefetch << ", lines " << lines << ", mounted " << mounts;
        if (c.threads.prefetch > 0) {
          EXPECT_GT(prefetchOfLastWalk().folders, 0u);
        }
      }
    }
  setSystemMountTablePath(QString());
}

// Helpers started while listings wait for the disk, a dozen of them, outrun
// a slow host yet list ahead only as far as the budget allows: at most one
// listing a thread beyond it.
TEST(Walker, KeepsTheHelpersForTheDiskWithinTheReadAhead) {
  TreeFixture tree;
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 6; ++j)
      tree.addFile(std::string("t")
                       .append(std::to_string(i))
                       .append("/u")
                       .append(std::to_string(j))
                       .append("/file-with-a-long-name.txt"));
  const NamePattern pattern(QStringLiteral("*.txt"));
  const std::string inline_ = walk(tree, pattern, {0}, size_t{64} << 20, false);
  constexpr size_t kBudget = 4096;
  constexpr unsigned kMost = 12;
  EXPECT_EQ(walk(tree, pattern, {1, kMost, true}, kBudget, false, std::chrono::microseconds(500)), inline_);
  // A folder here lists in under 1.5 KiB.
  EXPECT_LE(readAheadPeakOfLastWalk(), kBudget + size_t{kMost + 1} * 1536);
  EXPECT_GT(readAheadPeakOfLastWalk(), 0u);
}

// What the threads of one walk do, seen from the listing seam below and the
// sink: whether the walk's own thread calls between() while it waits for a
// helper, lists ahead, or lists a huge folder itself.
struct Watch {
  std::thread::id own;  // the walk's own thread
  unsigned helpers = 0;
  size_t buffer = 128;  // bytes a call for entries gets: a few entries
  // The first folder a helper lists is held until the own thread has
  // finished this many listings and then called between() twice more; 0
  // holds nothing.
  int holdUntilListings = 0;
  // Once a helper has made this many calls for entries, the sink asks the
  // walk to end; 0 never.
  int stopAfterHelperCalls = 0;

  std::atomic<int> betweens{0};
  std::atomic<bool> helperStarted{false};
  std::atomic<bool> held{false};
  std::atomic<bool> waitedTooLong{false};
  std::atomic<int> ownListings{0};
  int ownCallsWithoutBetween = 0, mostOwnCallsWithoutBetween = 0;
  int mostOwnListingsWithoutBetween = 0, ownListingsWithoutBetween = 0;
  std::atomic<int> helperCalls{0};
  std::atomic<bool> stopAsked{false};
  std::atomic<int> helperCallsAfterStop{0};
};
Watch* g_watch = nullptr;

// Waits until done(), for at most a few seconds: so that a walk that never
// does what the test waits for fails rather than hangs.
template <typename Done>
bool waitUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done())
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  return true;
}

long watchingReader(int fd, void* buffer, size_t size) {
  Watch& w = *g_watch;
  thread_local bool listing = false;
  const bool own = std::this_thread::get_id() == w.own;
  if (!own) {
    w.helperStarted = true;
    if (w.holdUntilListings > 0 && !listing && !w.held.exchange(true)) {
      const bool released = waitUntil([&] { return w.ownListings.load() >= w.holdUntilListings; }) && [&] {
        const int seen = w.betweens.load();
        return waitUntil([&] { return w.betweens.load() >= seen + 2; });
      }();
      if (!released) w.waitedTooLong = true;
    }
    if (w.stopAsked) {
      // Slowly, so that the count shows whether the listing ends.
      ++w.helperCallsAfterStop;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (++w.helperCalls == w.stopAfterHelperCalls) w.stopAsked = true;
  } else {
    // Its first listing after the start folder's waits until a helper lists
    // (and holds) the folder it took: so that a helper surely lists one,
    // and the own thread then has folders to list ahead.
    if (w.helpers > 0 && !listing && w.ownListings.load() == 1 &&
        !waitUntil([&] { return w.helperStarted.load() && (w.held.load() || w.holdUntilListings == 0); }))
      w.waitedTooLong = true;
    if (!listing) w.ownCallsWithoutBetween = 0;
    w.mostOwnCallsWithoutBetween = std::max(w.mostOwnCallsWithoutBetween, ++w.ownCallsWithoutBetween);
  }
  listing = true;
  const long n = ::syscall(SYS_getdents64, fd, buffer, std::min(size, w.buffer));
  if (n == 0) {
    listing = false;
    if (own) {
      ++w.ownListings;
      w.mostOwnListingsWithoutBetween = std::max(w.mostOwnListingsWithoutBetween, ++w.ownListingsWithoutBetween);
    }
  }
  return n;
}

class WatchingSink : public WalkSink {
 public:
  explicit WatchingSink(Watch& watch) : m_watch(watch) {}
  bool folder(const FolderMatches&) override { return true; }
  bool folderError(std::string_view, const QString&, int) override { return true; }
  bool between() override {
    EXPECT_EQ(std::this_thread::get_id(), m_watch.own);
    m_watch.ownCallsWithoutBetween = 0;
    m_watch.ownListingsWithoutBetween = 0;
    ++m_watch.betweens;
    return !m_watch.stopAsked;
  }

 private:
  Watch& m_watch;
};

void watchWalk(const TreeFixture& tree, unsigned helpers, Watch& watch) {
  const NamePattern pattern(QStringLiteral("*.txt"));
  WalkOptions options;
  options.pattern = &pattern;
  options.includeSubfolders = true;
  options.helpers = helpers;
  watch.own = std::this_thread::get_id();
  watch.helpers = helpers;
  g_watch = &watch;
  setDirentReader(watchingReader);
  WatchingSink sink(watch);
  walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
  setDirentReader(nullptr);
  g_watch = nullptr;
}

// While a helper lists the folder the walk needs next, the walk's own thread
// lists the folders after it, calling between() after each, and then waits,
// calling between() meanwhile: the host's input and output never wait for
// the helper. Seven folders in one: the helper holds the first it takes
// until the own thread has listed the start folder and the six others.
TEST(Walker, CallsBetweenWhileAHelperListsTheFolderItNeeds) {
  TreeFixture tree;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) tree.addFile(std::string(name) + "/x.txt");
  Watch watch;
  watch.holdUntilListings = 7;
  watchWalk(tree, 1, watch);
  EXPECT_TRUE(watch.held);
  EXPECT_FALSE(watch.waitedTooLong) << "the helper was let go only by the test's own deadline";
  EXPECT_EQ(watch.ownListings, 7);
  // The start folder and the first below it come before the first
  // between(); after that, one listing at a time.
  EXPECT_LE(watch.mostOwnListingsWithoutBetween, 2);
}

// A huge folder that the walk's own thread lists itself, without helpers:
// between() comes between the calls for its entries, not only once it is
// listed. And the sink's stop ends a helper's listing of a huge folder
// part-way, rather than the walk's end waiting for it.
TEST(Walker, CallsBetweenWhileItListsAHugeFolderAndStopsAHelperListingOne) {
  TreeFixture tree;
  for (int i = 0; i < 400; ++i) tree.addFile("h/" + std::to_string(i) + ".dat");
  tree.addFile("a.txt");
  {
    Watch watch;
    watchWalk(tree, 0, watch);
    EXPECT_EQ(watch.ownListings, 2);
    // Within one listing: its first two calls, then one at a time.
    EXPECT_LE(watch.mostOwnCallsWithoutBetween, 2);
  }
  for (int i = 0; i < 400; ++i) tree.addFile("i/" + std::to_string(i) + ".dat");
  Watch watch;
  watch.stopAfterHelperCalls = 3;
  watchWalk(tree, 1, watch);
  EXPECT_TRUE(watch.stopAsked);
  EXPECT_FALSE(watch.waitedTooLong);
  // Each listing takes a hundred calls or so; one more may be under way
  // when the walk learns of the stop, and the helper's reader then ends.
  EXPECT_LT(watch.helperCallsAfterStop, 50);
}

// The threads of this process, as the system counts them.
int threadsNow() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
    if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
  return -1;
}

// Counts the threads at each folder delivered.
class ThreadCountingSink : public TextSink {
 public:
  std::vector<int> threads;
  bool folder(const FolderMatches& f) override {
    threads.push_back(threadsNow());
    return TextSink::folder(f);
  }
};

// A chain of single folders, where no folder can be listed ahead, starts no
// helper, even where each listing waits as for a cold disk; the first folder
// with two subfolders starts them, and the walk below it is the one the
// walk's own thread makes alone.
TEST(Walker, StartsHelpersAtTheFirstFolderWithTwoSubfolders) {
  TreeFixture tree;
  tree.addChain("c", 20, "d", "f.txt");
  std::string bottom = "c";
  for (int i = 0; i < 20; ++i) bottom += "/d";
  for (int i = 0; i < 6; ++i) tree.addChain(bottom + "/w" + std::to_string(i), 2, "x", "b.txt");
  const NamePattern pattern(QStringLiteral("*.txt"));
  const std::string inline_ = walk(tree, pattern, {0}, size_t{64} << 20, false);
  for (const bool slow : {false, true}) {
    WalkOptions options;
    options.pattern = &pattern;
    options.includeSubfolders = true;
    options.helpers = 4;
    options.mostHelpers = 8;
    ThreadCountingSink sink;
    const int before = threadsNow();
    if (slow) setDirentReader(slowly);
    walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
    setDirentReader(nullptr);
    EXPECT_EQ(sink.text, inline_) << (slow ? "slow" : "from memory");
    // The start folder, c and the 20 folders below it: the last has the six.
    ASSERT_GT(sink.threads.size(), 23u);
    for (size_t i = 0; i < 22; ++i) EXPECT_EQ(sink.threads[i], before) << "folder " << i << (slow ? ", slow" : "");
    EXPECT_GT(*std::max_element(sink.threads.begin() + 22, sink.threads.end()), before);
  }
}

// Waits at the folder whose path ends in waitAt until the prefetch has read
// all it could, or stops the walk there once the prefetch is reading.
class PrefetchSink : public TextSink {
 public:
  std::string waitAt;
  bool stopThere = false;
  bool folder(const FolderMatches& f) override {
    const std::string_view path = f.path;
    if (!waitAt.empty() && path.size() >= waitAt.size() && path.substr(path.size() - waitAt.size()) == waitAt) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((stopThere ? prefetchThreadsAlive() == 0 : prefetchThreadsAlive() > 0) &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (stopThere) return false;
    }
    return TextSink::folder(f);
  }
};

// t<i>/u<j>/a.txt
std::string twoDeep(int i, int j) {
  return std::string("t").append(std::to_string(i)).append("/u").append(std::to_string(j)).append("/a.txt");
}

std::mutex g_prefetchedMutex;
std::vector<std::string> g_prefetched;
void notePrefetched(const char* path) {
  std::lock_guard lock(g_prefetchedMutex);
  g_prefetched.emplace_back(path);
}

// A folder that never ends: every read gives one more file, up to a cap
// that only a prefetch deaf to the walk's end reaches.
constexpr int kEndlessReads = 20000;
std::atomic<int> g_endlessReads{0};
long endlessly(int, void* buffer, size_t size) {
  if (g_endlessReads.fetch_add(1) >= kEndlessReads) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const unsigned short length = 24;  // the header and "f", NUL-padded
  if (size < length) return 0;
  std::memset(buffer, 0, length);
  auto* record = static_cast<unsigned char*>(buffer);
  std::memcpy(record + offsetof(LinuxDirent64, d_reclen), &length, sizeof length);
  record[offsetof(LinuxDirent64, d_type)] = DT_REG;
  record[offsetof(LinuxDirent64, d_name)] = 'f';
  return length;
}

long verySlowly(int fd, void* buffer, size_t size) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ::syscall(SYS_getdents64, fd, buffer, size);
}

size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.is_symlink() ? 1 : 0;
  return count;
}

// A walk with listings slow as a cold disk's, its prefetch forced on with
// a stack of budget bytes; sink decides when it ends.
void walkWithPrefetch(const TreeFixture& tree, const NamePattern& pattern, size_t budget, PrefetchSink& sink,
                      unsigned threads = 0) {
  WalkOptions options;
  options.pattern = &pattern;
  options.includeSubfolders = true;
  options.wantRecords = true;
  options.helpers = 2;
  options.mostHelpers = 8;
  setDirentReader(slowly);
  forcePrefetch(budget, threads);
  walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
  forcePrefetch(0);
  setDirentReader(nullptr);
}

// Reading ahead for the disk starts only once listings keep waiting for
// it, in a walk free to start threads for the disk that enters every
// folder; never in a walk from memory.
TEST(Walker, ReadsAheadOnlyOnceListingsKeepWaitingForTheDisk) {
  TreeFixture tree;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 10; ++j) tree.addFile(twoDeep(i, j));
  const NamePattern pattern(QStringLiteral("*.txt"));
  struct Case {
    const char* what;
    Threads threads;
    int maxDepth;
    bool reads;
  };
  for (const Case& c :
       {Case{"from memory", {2, 12}, -1, false}, Case{"slow", {2, 12, true}, -1, true},
        Case{"slow, threads told", {2, 0, true}, -1, false}, Case{"slow, depth limited", {2, 12, true}, 5, false}}) {
    CSearchOptions searchOptions;
    searchOptions.maxDepth = c.maxDepth;
    const EntryFilter filter(pattern, searchOptions, true);
    WalkOptions options;
    options.pattern = &pattern;
    options.filter = &filter;
    options.includeSubfolders = true;
    options.wantRecords = true;
    options.helpers = c.threads.helpers;
    options.mostHelpers = c.threads.most;
    TextSink sink;
    if (c.threads.slow) setDirentReader(slowly);
    walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
    setDirentReader(nullptr);
    EXPECT_EQ(prefetchOfLastWalk().threads > 0, c.reads) << c.what;
    EXPECT_EQ(sink.text, walk(tree, pattern, {0}, size_t{64} << 20, false)) << c.what;
  }
}

// It reads only below the start folder, never through a link nor into
// another mount, and all of that while the walk goes on.
TEST(Walker, ReadsAheadOnlyWithinTheTreeAndItsMount) {
  TreeFixture tree, outside;
  outside.create({"o1/o2"}, {"o1/o2/x.txt"});
  tree.create({"a/b/c", "mnt", "zz/last"}, {"a/b/c/y.txt"});
  tree.addLink("link", outside.root());
  tree.addLink("a/b/up", "../..");
  const std::string out = runInChild([&] {
    std::string note = "mounted";
    if (::unshare(::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", tree.path("mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      note = "unmounted";
    else
      ::mkdir(tree.path("mnt/m1").c_str(), 0755);
    const NamePattern pattern(QStringLiteral("*.txt"));
    PrefetchSink sink;
    sink.waitAt = "zz/last";
    setPrefetchWatcher(notePrefetched);
    walkWithPrefetch(tree, pattern, size_t{1} << 20, sink);
    setPrefetchWatcher(nullptr);
    std::sort(g_prefetched.begin(), g_prefetched.end());
    for (const std::string& path : g_prefetched) note += " " + path;
    return note + (sink.text.find("y.txt") == std::string::npos ? " walk lost y.txt" : "");
  });
  const bool mounted = out.rfind("mounted", 0) == 0;
  if (!mounted) std::cout << "no mount namespace here: the mount is not tried\n";
  EXPECT_EQ(out.substr(out.find(' ')), mounted ? " . a a/b a/b/c zz zz/last" : " . a a/b a/b/c mnt zz zz/last");
}

// Its stack of paths stays within its budget on a wide and deep tree, dropping what
// does not fit, and the walk still delivers all of it. One thread reads, so
// that the stack fills whatever the machine: with many, the start folder's
// subfolders may be taken as fast as they are found.
TEST(Walker, KeepsTheStackOfReadingAheadWithinItsBudget) {
  TreeFixture tree;
  for (int i = 0; i < 30; ++i)
    tree.addChain("a-folder-with-a-long-name-" + std::to_string(i), 6, "and-deeper-still", "f.txt");
  tree.create({"zz/last"}, {});
  const NamePattern pattern(QStringLiteral("*.txt"));
  constexpr size_t kBudget = 600;
  PrefetchSink sink;
  sink.waitAt = "zz/last";
  walkWithPrefetch(tree, pattern, kBudget, sink, 1);
  const PrefetchOfLastWalk prefetch = prefetchOfLastWalk();
  EXPECT_LE(prefetch.peakBytes, kBudget);
  EXPECT_GT(prefetch.peakBytes, kBudget / 2);
  EXPECT_GT(prefetch.dropped, 0u);
  EXPECT_GT(prefetch.folders, 1u);
  EXPECT_EQ(sink.text, walk(tree, pattern, {0}, size_t{64} << 20, false));
}

// A walk that ends while the prefetch reads stops it at once: no thread of
// it outlives the walk, and no descriptor of it stays open.
TEST(Walker, StopsReadingAheadWithTheWalk) {
  TreeFixture tree;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 5; ++j) tree.addFile(twoDeep(i, j));
  tree.create({"zz/last"}, {});
  const NamePattern pattern(QStringLiteral("*.txt"));
  const size_t descriptors = openDescriptors();
  for (const char* at : {"t0/u0", "t0"}) {
    PrefetchSink sink;
    sink.waitAt = at;
    sink.stopThere = true;
    setPrefetchDirentReader(verySlowly);
    walkWithPrefetch(tree, pattern, size_t{1} << 20, sink);
    setPrefetchDirentReader(nullptr);
    EXPECT_EQ(prefetchThreadsAlive(), 0u) << at;
    EXPECT_GT(prefetchOfLastWalk().threads, 0u) << at;
    EXPECT_EQ(sink.text.find("S " + tree.path("t1")), std::string::npos) << at;
    EXPECT_EQ(openDescriptors(), descriptors) << at;
  }
}

// The walk's end stops the prefetch within the folder it is reading, not
// only between folders.
TEST(Walker, StopsReadingAheadWithinAFolder) {
  TreeFixture tree;
  for (int i = 0; i < 5; ++i) tree.addFile(twoDeep(i, 0));
  const NamePattern pattern(QStringLiteral("*.txt"));
  PrefetchSink sink;
  sink.waitAt = "t0/u0";
  sink.stopThere = true;
  g_endlessReads = 0;
  setPrefetchDirentReader(endlessly);
  walkWithPrefetch(tree, pattern, size_t{1} << 20, sink, 1);
  setPrefetchDirentReader(nullptr);
  EXPECT_GT(prefetchOfLastWalk().threads, 0u);
  EXPECT_GT(g_endlessReads.load(), 0);
  EXPECT_LT(g_endlessReads.load(), kEndlessReads);
  EXPECT_EQ(prefetchThreadsAlive(), 0u);
}

}  // namespace
}  // namespace ombrix
