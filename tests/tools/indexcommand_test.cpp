// SPDX-License-Identifier: MIT
// `ombrix index` and `ombrix find --index` as a user runs them.
#include "process.h"
#include "treefixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace ombrix {
namespace {

using test::ProcessOptions;
using test::ProcessRun;
using test::TreeFixture;

class IndexCommand : public ::testing::Test {
 protected:
  ProcessRun run(const std::vector<std::string>& args, ProcessOptions options = {}) {
    std::vector<std::string> argv = {OMBRIX_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    options.environment.push_back("XDG_CACHE_HOME=" + m_cache.root());
    return test::runProcess(argv, options);
  }
  // What an index made now keeps is what settled over two seconds ago.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

  TreeFixture m_tree;
  TreeFixture m_cache;
};

TEST_F(IndexCommand, MakesAnIndexThatFindTakesTheSameFrom) {
  m_tree.create({"a/b", "c"}, {"x.conf", "a/y.conf", "a/b/z.conf", "c/w.txt"});
  settle();
  const ProcessRun index = run({"index", m_tree.root()});
  // Not a terminal: nothing but errors, and there are none.
  EXPECT_EQ(index.out, "");
  EXPECT_EQ(index.err, "");
  EXPECT_EQ(index.exitCode, 0);
  struct stat st;
  ASSERT_EQ(::stat(m_cache.path("ombrix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string live = run({"find", "-s", "*.conf", m_tree.root()}).out;
  EXPECT_EQ(run({"find", "-s", "--index", "*.conf", m_tree.root()}).out, live);
  m_tree.addFile("a/b/new.conf");
  const ProcessRun after = run({"find", "-s", "--index", "*.conf", m_tree.root()});
  EXPECT_EQ(after.out, run({"find", "-s", "*.conf", m_tree.root()}).out);
  EXPECT_NE(after.out.find("/a/b/new.conf\n"), std::string::npos) << after.out;
  EXPECT_EQ(after.exitCode, 0);
}

TEST_F(IndexCommand, ShowsItsProgressOnATerminalOnOneLineAndNamesWithoutControlBytes) {
  const std::string odd = "sub\x1b]0;title\x07\x1b[31m";
  m_tree.create({odd + "/x"}, {odd + "/x/f.txt"});
  const ProcessRun index = run({"index", m_tree.path(odd)}, {.terminal = ProcessOptions::Terminal::Output});
  EXPECT_EQ(index.exitCode, 0);
  // Rewritten in place, then the totals on the last line.
  EXPECT_EQ(index.out.rfind('\r', 0), 0u) << index.out;
  EXPECT_NE(index.out.find("sub?]0;title??[31m"), std::string::npos) << index.out;
  EXPECT_EQ(index.out.find("\x1b]"), std::string::npos) << index.out;
  EXPECT_EQ(index.out.find("\x1b[31m"), std::string::npos) << index.out;
  const size_t last = index.out.rfind('\r');
  // Made just now, so nothing of it is kept yet.
  EXPECT_EQ(index.out.substr(last),
            "\r2 folders, 2 entries indexed. 2 folders changed too lately to be kept: searches list them.\x1b[K\n")
      << index.out;
}

// A stop signal ends an update where it is, and the index stays as it was:
// no file of it is changed, none is left half-written.
TEST_F(IndexCommand, AStopSignalLeavesTheIndexAsItWas) {
  // The signal is sent once the first progress line is read; the update
  // must still be under way then, on a machine loaded by other work too
  // (3,000 folders were indexed in ~10 ms, sometimes before the signal).
  constexpr int kFolders = 15000;
  std::vector<std::string> folders;
  folders.reserve(kFolders);
  for (int i = 0; i < kFolders; ++i) {
    std::string folder = "d";
    folder += std::to_string(i % 30);
    folder += "/e";
    folder += std::to_string(i);
    folders.push_back(std::move(folder));
  }
  m_tree.create(folders, {"x.txt"});
  settle();
  ASSERT_EQ(run({"index", m_tree.root()}).exitCode, 0);
  const auto listing = [&] {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(m_cache.path("ombrix")))
      out += e.path().filename().string() + " " + std::to_string(e.file_size()) + " " +
             std::to_string(e.last_write_time().time_since_epoch().count()) + "\n";
    return out;
  };
  const std::string before = listing();
  m_tree.addFile("d1/new.txt");
  for (const int signal : {SIGINT, SIGTERM}) {
    ProcessOptions options{.signal = signal, .terminal = ProcessOptions::Terminal::Output};
    const ProcessRun stopped = run({"index", m_tree.root()}, options);
    EXPECT_EQ(stopped.exitCode, 128 + signal) << stopped.out;
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(IndexCommand, SaysWhatItCouldNotDo) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  };
  m_cache.addFile("file");
  const Case cases[] = {
      {"a folder that is not there",
       {"index", m_tree.path("missing")},
       "ombrix: " + m_tree.path("missing") + ": No such file or directory\n",
       1},
      {"a file for a folder",
       {"index", m_cache.path("file")},
       "ombrix: " + m_cache.path("file") + ": Not a directory\n",
       1},
      {"a thread count of none",
       {"index", "-j", "0"},
       "ombrix: index: invalid number of threads '0' (1 to 1024)\nTry 'ombrix --help'.\n",
       2},
  };
  for (const Case& c : cases) {
    const ProcessRun r = run(c.args);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
  }
  // An index folder that cannot be made.
  const ProcessRun r = test::runProcess({OMBRIX_CLI, "index", m_tree.root()},
                                        {.environment = {"XDG_CACHE_HOME=" + m_cache.path("file")}});
  EXPECT_EQ(r.err, "ombrix: cannot write the index in \"" + m_cache.path("file") + "/ombrix\": Not a directory\n");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace ombrix
