// SPDX-License-Identifier: MIT
// The `ombrix` program as a user runs it.
#include "clitesting.h"
#include "treefixture.h"

#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {
namespace {

using test::ProcessOptions;
using test::ProcessRun;
using test::runCli;
using test::runProcess;
using test::split;
using test::TreeFixture;

// Text with every "@" replaced by root + "/".
std::string rooted(const std::string& text, const std::string& root) {
  std::string out;
  for (char c : text) out += c == '@' ? root + "/" : std::string(1, c);
  return out;
}

std::string usage(const std::string& what) { return "ombrix: " + what + "\nTry 'ombrix --help'.\n"; }

// The FullPath of each JSON line, as the bytes it names.
std::vector<std::string> jsonPaths(const std::string& out) {
  std::vector<std::string> paths;
  for (const std::string& line : split(out, '\n')) {
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
    if (error.error != QJsonParseError::NoError) {
      paths.push_back("<not JSON: " + line + ">");
      continue;
    }
    paths.push_back(encodeName(o["FullPath"].toString()).toStdString());
  }
  return paths;
}

enum class Form { Lines, Nul, Json };

// The records of out, group by group: each group is compared without
// regard to order, the groups in order. A path with a line break is two
// records in Lines form, in what was printed and in what was expected.
void expectGroups(const std::string& out, Form form, const std::vector<std::vector<std::string>>& groups,
                  const std::string& root) {
  const char terminator = form == Form::Nul ? '\0' : '\n';
  const std::vector<std::string> records = form == Form::Json ? jsonPaths(out) : split(out, terminator);
  size_t at = 0;
  for (const std::vector<std::string>& group : groups) {
    std::vector<std::string> expected;
    for (const std::string& relative : group) {
      const std::string full = std::string(root).append("/").append(relative);
      for (const std::string& piece : form == Form::Lines ? split(full + "\n", '\n') : std::vector{full})
        expected.push_back(piece);
    }
    const size_t end = std::min(records.size(), at + expected.size());
    std::vector<std::string> got(records.begin() + static_cast<std::ptrdiff_t>(at),
                                 records.begin() + static_cast<std::ptrdiff_t>(end));
    EXPECT_EQ(TreeFixture::sorted(got), TreeFixture::sorted(expected));
    at = end;
  }
  EXPECT_EQ(at, records.size()) << "more output than expected:\n" << out;
}

// The command that runs the program as nobody: a copy of it that nobody
// may run, in bin, with a copy of the library beside it, since the build
// tree may lie where nobody may look (/root).
std::vector<std::string> runAsNobody(const TreeFixture& bin, const std::string& setpriv) {
  ::chmod(bin.root().c_str(), 0755);
  const auto copyInto = [&bin](const char* from, const char* name) {
    std::ifstream in(from, std::ios::binary);
    std::string to = bin.path(name);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
    ::chmod(to.c_str(), 0755);
    return to;
  };
  const std::string program = copyInto(OMBRIX_CLI, "ombrix");
  copyInto(OMBRIX_SHARED_LIBRARY, OMBRIX_SHARED_LIBRARY_SONAME);
  return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "LD_LIBRARY_PATH=" + bin.root(),
          program};
}

// A tree with a name that holds a line break, an unreadable folder, names
// that look like options, and a file where a folder is expected.
class CliTree : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tree.create({"one", "one/deeper", "one/locked", "two"},
                  {"file.txt", "-rf", "one/a.txt", "one/new\nline.txt", "one/b.dat", "one/deeper/d.txt",
                   "one/locked/hidden.txt", "two/c.txt", "two/-dash.txt"});
    ::chmod(m_tree.root().c_str(), 0755);
    ::chmod(m_tree.path("one/locked").c_str(), 0);
    if (::geteuid() == 0) prepareUnprivileged();
  }

  // Root reads every folder, so as root the program runs as nobody.
  void prepareUnprivileged() {
    m_setpriv = test::findProgram("setpriv");
    if (!m_setpriv.empty()) m_program = runAsNobody(m_bin, m_setpriv);
  }

  // Whether an unreadable folder is unreadable to the program.
  bool unprivileged() const { return ::geteuid() != 0 || !m_setpriv.empty(); }

  ProcessRun run(const std::vector<std::string>& args, ProcessOptions options = {}) const {
    std::vector<std::string> argv = m_program;
    for (const std::string& a : args) argv.push_back(rooted(a, m_tree.root()));
    if (options.folder.empty()) options.folder = m_tree.root();
    return runProcess(argv, options);
  }

  TreeFixture m_tree;
  TreeFixture m_bin;
  std::string m_setpriv;
  std::vector<std::string> m_program = {OMBRIX_CLI};
};

struct Case {
  std::vector<std::string> args;  // "@" stands for the tree's root + "/"
  Form form;
  std::vector<std::vector<std::string>> out;  // relative paths, group by group
  std::string err;
  int exitCode;
};

void runCases(const std::vector<Case>& cases, const std::string& root,
              const std::function<ProcessRun(const std::vector<std::string>&)>& run) {
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("ombrix" + line);
    const ProcessRun r = run(c.args);
    expectGroups(r.out, c.form, c.out, root);
    EXPECT_EQ(r.err, rooted(c.err, root));
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST_F(CliTree, CommandLinesGiveTheirOutputMessagesAndExitStatus) {
  if (!unprivileged()) GTEST_SKIP() << "running as root without setpriv: no folder is unreadable";
  const Form L = Form::Lines;
  const std::vector<Case> cases = {
      // Start folders, in the order given.
      {{"find", "*.txt", "@one", "@two"},
       L,
       {{"one/a.txt", "one/new\nline.txt"}, {"two/c.txt", "two/-dash.txt"}},
       "",
       0},
      {{"find", "*.txt", "@two", "@one"},
       L,
       {{"two/c.txt", "two/-dash.txt"}, {"one/a.txt", "one/new\nline.txt"}},
       "",
       0},
      {{"find", "*.TXT"}, L, {{"file.txt"}}, "", 0},
      {{"find", "*.txt", "two"}, L, {{"two/c.txt", "two/-dash.txt"}}, "", 0},
      {{"find", "nothing", "@one"}, L, {}, "", 0},
      {{"find", "-0", "*.txt", "@one"}, Form::Nul, {{"one/a.txt", "one/new\nline.txt"}}, "", 0},
      {{"find", "--print0", "*.dat", "@one"}, Form::Nul, {{"one/b.dat"}}, "", 0},
      // Today's long options, after the arguments too.
      {{"find", "*.txt", "@two", "--subfolders", "--local-drives-only"}, L, {{"two/c.txt", "two/-dash.txt"}}, "", 0},
      {{"find", "-j", "1", "*.dat", "@one"}, L, {{"one/b.dat"}}, "", 0},
      {{"find", "--threads=3", "*.dat", "@one"}, L, {{"one/b.dat"}}, "", 0},
      {{"find", "--", "-*", "@two"}, L, {{"two/-dash.txt"}}, "", 0},
      {{"find", "--json", "*.txt", "@two"}, Form::Json, {{"two/c.txt", "two/-dash.txt"}}, "", 0},
      // Start paths that are no folder; the others are still walked.
      {{"find", "*.txt", "@missing", "@two"},
       L,
       {{"two/c.txt", "two/-dash.txt"}},
       "ombrix: @missing: No such file or directory\n",
       1},
      {{"find", "*.txt", "@file.txt", "@one"},
       L,
       {{"one/a.txt", "one/new\nline.txt"}},
       "ombrix: @file.txt: Not a directory\n",
       1},
      {{"find", "-s", "*.txt", "@one/locked"}, L, {}, "ombrix: @one/locked: Permission denied\n", 1},
      // -q: the exit status says whether anything matched.
      {{"find", "-q", "*.txt", "@one"}, L, {}, "", 0},
      {{"find", "-q", "*.md", "@one", "@two"}, L, {}, "", 1},
      {{"find", "--quiet", "*.txt", "@missing", "@two"}, L, {}, "ombrix: @missing: No such file or directory\n", 0},
      {{"find", "-q", "*.txt", "@missing"}, L, {}, "ombrix: @missing: No such file or directory\n", 1},
      // info: every file is tried.
      {{"info", "@file.txt", "@missing", "@two/c.txt"},
       Form::Json,
       {{"file.txt"}, {"two/c.txt"}},
       "ombrix: @missing: No such file or directory\n",
       1},
      {{"info", "--", "-rf"}, Form::Json, {{"-rf"}}, "", 0},
      {{"info", "--json", "@one/new\nline.txt"}, Form::Json, {{"one/new\nline.txt"}}, "", 0},
      {{"info", "@one/locked/hidden.txt"}, L, {}, "ombrix: @one/locked/hidden.txt: Permission denied\n", 1},
  };
  runCases(cases, m_tree.root(), [this](const std::vector<std::string>& args) { return run(args); });
}

// A folder inside the tree that cannot be listed is reported, and the walk
// goes on past it.
TEST_F(CliTree, UnreadableFoldersAreReportedAndTheWalkGoesOn) {
  if (!unprivileged()) GTEST_SKIP() << "running as root without setpriv: no folder is unreadable";
  const Form L = Form::Lines;
  const std::string denied = "ombrix: @one/locked: Permission denied\n";
  const std::vector<Case> cases = {
      {{"find", "-s", "*.txt", "@one", "@two"},
       L,
       {{"one/a.txt", "one/new\nline.txt", "one/deeper/d.txt"}, {"two/c.txt", "two/-dash.txt"}},
       denied,
       1},
      {{"find", "-sl", "*.dat;d.*", "@one"}, L, {{"one/b.dat", "one/deeper/d.txt"}}, denied, 1},
      {{"find", "-j2", "-s0", "*.dat", "@one"}, Form::Nul, {{"one/b.dat"}}, denied, 1},
      {{"find", "-s", "--json", "d.txt", "@one"}, Form::Json, {{"one/deeper/d.txt"}}, denied, 1},
      {{"find", "-sq", "*.md", "@one"}, L, {}, denied, 1},
  };
  runCases(cases, m_tree.root(), [this](const std::vector<std::string>& args) { return run(args); });
}

TEST_F(CliTree, UsageErrorsSayWhatWasWrongInOneLine) {
  const Form L = Form::Lines;
  const std::vector<Case> cases = {
      {{}, L, {}, usage("missing COMMAND"), 2},
      {{"search"}, L, {}, usage("unknown command 'search'"), 2},
      {{"--foo"}, L, {}, usage("unknown option '--foo'"), 2},
      {{"find", "--foo", "*.txt"}, L, {}, usage("unknown option '--foo'"), 2},
      {{"find", "-sx", "*.txt"}, L, {}, usage("unknown option '-x'"), 2},
      {{"find", "*.txt", "@one", "--recursive"}, L, {}, usage("unknown option '--recursive'"), 2},
      {{"find"}, L, {}, usage("find: missing PATTERN"), 2},
      {{"find", "-j"}, L, {}, usage("find: missing value after '-j'"), 2},
      {{"find", "--json=yes", "*"}, L, {}, usage("find: unexpected value after '--json'"), 2},
      {{"find", "-j", "0", "*"}, L, {}, usage("find: invalid number of threads '0' (1 to 1024)"), 2},
      {{"find", "-j1025", "*"}, L, {}, usage("find: invalid number of threads '1025' (1 to 1024)"), 2},
      {{"find", "--threads", "many", "*"}, L, {}, usage("find: invalid number of threads 'many' (1 to 1024)"), 2},
      {{"find", "-0", "--json", "*"}, L, {}, usage("find: --print0 and --json exclude each other"), 2},
      {{"find", "  ", "@one"}, L, {}, usage("find: invalid name pattern \"  \": a pattern is empty"), 2},
      {{"find", "-t", "p", "*"}, L, {}, usage("find: invalid type 'p' (f, d, l or o)"), 2},
      {{"find", "-t", "f,", "*"}, L, {}, usage("find: invalid type '' (f, d, l or o)"), 2},
      {{"find", "-S", "10", "*"}, L, {}, usage("find: invalid size '10' (such as +10M, -1ki or 500b)"), 2},
      {{"find", "-S", "+1x", "*"}, L, {}, usage("find: invalid size '+1x' (such as +10M, -1ki or 500b)"), 2},
      {{"find", "--size=+9999999999ti", "*"},
       L,
       {},
       usage("find: invalid size '+9999999999ti' (such as +10M, -1ki or 500b)"),
       2},
      {{"find", "--changed-within", "3 fortnights", "*"},
       L,
       {},
       usage("find: invalid time '3 fortnights' for --changed-within (a duration such as 2d or 12h, or a date such "
             "as 2024-01-31)"),
       2},
      {{"find", "--changed-before", "2024-02-30", "*"},
       L,
       {},
       usage("find: invalid time '2024-02-30' for --changed-before (a duration such as 2d or 12h, or a date such as "
             "2024-01-31)"),
       2},
      {{"find", "--changed-before", "2d ago", "*"},
       L,
       {},
       usage("find: invalid time '2d ago' for --changed-before (a duration such as 2d or 12h, or a date such as "
             "2024-01-31)"),
       2},
      {{"find", "-d", "-1", "*"}, L, {}, usage("find: invalid depth '-1' (0 or more)"), 2},
      {{"find", "--max-depth", "deep", "*"}, L, {}, usage("find: invalid depth 'deep' (0 or more)"), 2},
      {{"find", "--exports", "", "*"}, L, {}, usage("find: --exports needs a PATTERN"), 2},
      {{"find", "--exports", "png_*;", "*"},
       L,
       {},
       usage("find: invalid export pattern \"png_*;\": a pattern is empty"),
       2},
      {{"find", "-E", " ", "*"}, L, {}, usage("find: invalid name pattern \" \": a pattern is empty"), 2},
      {{"info"}, L, {}, usage("info: missing FILE"), 2},
      {{"info", "-rf"}, L, {}, usage("unknown option '-r'"), 2},
      {{"info", "--json", "--text", "@file.txt"}, L, {}, usage("info: --json and --text exclude each other"), 2},
  };
  runCases(cases, m_tree.root(), [this](const std::vector<std::string>& args) { return run(args); });
}

TEST(Cli, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string outStart;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: ombrix [OPTIONS] COMMAND [ARGUMENTS]\n"},
      {{"-h"}, "Usage: ombrix [OPTIONS] COMMAND [ARGUMENTS]\n"},
      {{"find", "--help"}, "Usage: ombrix find [OPTIONS] PATTERN [FOLDER...]\n"},
      {{"find", "-h", "*.txt", "/nowhere"}, "Usage: ombrix find [OPTIONS] PATTERN [FOLDER...]\n"},
      {{"info", "-h"}, "Usage: ombrix info [--json|--text] FILE...\n"},
      {{"--version"}, "ombrix " OMBRIX_VERSION "\n"},
      {{"find", "--version"}, "ombrix " OMBRIX_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    const ProcessRun run = runCli(c.args);
    EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
  }
  // Scripts that read paths are told to use -0.
  EXPECT_NE(runCli({"find", "--help"}).out.find("-0"), std::string::npos);
}

// Below the root folder a path is its one slash and the name, whether the
// walk makes it as a line or as a record.
TEST(Cli, FindBelowTheRootFolderJoinsWithOneSlash) {
  for (const char* form : {"-0", "--json"}) {
    SCOPED_TRACE(form);
    const ProcessRun run = runCli({"find", form, "-t", "d", "etc", "/"});
    EXPECT_NE(run.out.find("/etc"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("//"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

TEST(Cli, OutputThatCannotBeWrittenIsAnError) {
  TreeFixture tree;
  tree.addFile("present.txt");
  const std::vector<std::string> commands[] = {
      {"--help"},
      {"--version"},
      {"find", "--help"},
      {"find", "*.txt", tree.root()},
      {"find", "--json", "*.txt", tree.root()},
      {"info", tree.path("present.txt")},
      {"info", "--text", tree.path("present.txt")},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    const ProcessRun run = runCli(args, {.outFile = "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "ombrix: cannot write the output: No space left on device\n");
  }
}

TEST(Cli, FindEndsQuietlyWhenItsReaderGoesAway) {
  TreeFixture tree;
  // Far more output than the pipe and the program's buffer hold together.
  std::vector<std::string> folders, files;
  for (int f = 0; f < 20; ++f) {
    folders.push_back("folder-" + std::to_string(f));
    for (int i = 0; i < 400; ++i)
      files.push_back(folders.back() + "/a-rather-long-file-name-for-the-output-" + std::to_string(i) + ".txt");
  }
  tree.create(folders, files);
  for (const char* form : {"--print0", "--json"}) {
    SCOPED_TRACE(form);
    const ProcessRun run = runCli({"find", form, "*.txt", tree.root(), "--subfolders"}, {.firstLineOnly = true});
    EXPECT_EQ(run.exitCode, 0) << "ended by a signal or an error";
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CliTree, FindWalksNothingOnceItsReaderHasGone) {
  if (!unprivileged()) GTEST_SKIP() << "running as root without setpriv: no folder is unreadable";
  // Were the folders walked, the unreadable one would be reported.
  for (const char* form : {"--print0", "--json"}) {
    SCOPED_TRACE(form);
    const ProcessRun r = run({"find", form, "-s", "*.md", "@two", "@one"}, {.readerGone = true});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// A reader that takes the first 64 KiB and leaves ends the walk quietly: a
// folder that could not be read before it left is still reported, with
// status 1, and one that the walk never reached is not.
TEST_F(CliTree, AReaderThatLeavesEndsTheWalkWithTheErrorsMetSoFar) {
  if (!unprivileged()) GTEST_SKIP() << "running as root without setpriv: no folder is unreadable";
  // Far more output than the reader, the pipe and the program's buffer
  // take together, from a folder walked before one/locked or after it.
  std::vector<std::string> before, after;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "/a-name-long-enough-to-fill-blocks-of-output-" + std::to_string(i) + ".txt";
    before.push_back("aa" + name);
    after.push_back("zz" + name);
  }
  m_tree.create({"aa", "zz"}, before);
  m_tree.create({}, after);
  const std::string denied = "ombrix: @one/locked: Permission denied\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  };
  const Case cases[] = {
      {{"find", "-s", "*.txt", "@one", "@zz"}, denied, 1},
      {{"find", "-s", "--json", "*.txt", "@one", "@zz"}, denied, 1},
      {{"find", "-s", "-0", "*.txt", "@"}, "", 0},
      {{"find", "-s", "--json", "*.txt", "@aa", "@one"}, "", 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("ombrix" + line);
    const ProcessRun r = run(c.args, {.outLimit = 65536});
    EXPECT_EQ(r.out.size(), 65536u);
    EXPECT_EQ(r.err, rooted(c.err, m_tree.root()));
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

// A match goes out as it is found, not once a block has filled or the walk
// has ended: a reader that leaves after the first line, the only match,
// ends the walk long before it reaches one/locked, which it would report.
// A run may still get there first on a loaded machine; one that never
// does is the fault.
TEST_F(CliTree, TheFirstMatchGoesOutAtOnce) {
  if (!unprivileged()) GTEST_SKIP() << "running as root without setpriv: no folder is unreadable";
  // Folders cost the walk most: each is opened, read and closed.
  std::vector<std::string> folders;
  for (int f = 0; f < 100; ++f)
    for (int i = 0; i < 100; ++i) folders.push_back("big-" + std::to_string(100 + f) + "/" + std::to_string(i));
  m_tree.create(folders, {"first-match.txt"});
  for (const char* form : {"--json", "--subfolders"}) {
    SCOPED_TRACE(form);
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      const ProcessRun r = run({"find", "-s", "-j", "1", form, "first-match.txt", "@"}, {.firstLineOnly = true});
      ASSERT_EQ(r.exitCode, r.err.empty() ? 0 : 1) << r.err;
      stopped = r.err.empty();
    }
    EXPECT_TRUE(stopped) << "every run walked on to one/locked after its reader had gone";
  }
}

qint64 mtimeMs(const std::string& path) {
  struct stat st;
  ::lstat(path.c_str(), &st);
  return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

QJsonObject onlyObject(const std::string& out) {
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << out;
  return doc.object();
}

TEST(Cli, InfoPrintsOneJsonObjectALineWithEveryDetail) {
  TreeFixture tree;
  const std::string names[] = {"notes.txt", "we\"ird\\ \n\ttab\x01.txt", "\xf0\x9f\x93\x84 page.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    tree.addFile(name, "twelve bytes");
    const ProcessRun run = runCli({"info", tree.path(name)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject o = onlyObject(run.out);
    EXPECT_EQ(o.keys(), QStringList({"Attributes", "ExportTable", "FileName", "FileType", "FullPath", "Size",
                                     "TimeCreated", "TimeLastAccessed", "TimeLastWritten", "Version"}));
    EXPECT_EQ(o["FileName"].toString(), QString::fromStdString(name));
    EXPECT_EQ(o["FullPath"].toString(), QString::fromStdString(tree.path(name)));
    EXPECT_TRUE(o["Attributes"].toString().startsWith(QStringLiteral("-rw")));
    EXPECT_TRUE(o["Size"].isDouble());
    EXPECT_EQ(o["Size"].toInteger(), 12);
    EXPECT_FALSE(o["FileType"].toString().isEmpty());
    EXPECT_EQ(o["Version"].toArray(), QJsonArray({"", "", "", ""}));
    EXPECT_TRUE(o["ExportTable"].isArray());
    const QString written = o["TimeLastWritten"].toString();
    EXPECT_TRUE(written.endsWith(u'Z') || written.at(written.size() - 6) == u'+' ||
                written.at(written.size() - 6) == u'-')
        << written.toStdString();
    EXPECT_EQ(QDateTime::fromString(written, Qt::ISODateWithMs).toMSecsSinceEpoch(), mtimeMs(tree.path(name)));
    EXPECT_TRUE(o["TimeCreated"].isNull() || o["TimeCreated"].isString());
  }
}

TEST(Cli, FindJsonHasWhatInfoSays) {
  TreeFixture tree;
  tree.create({"sub"}, {"sub/x.txt", "caf\xe9.txt"});
  tree.addFile("y.txt", "some text");
  const ProcessRun found = runCli({"find", "--json", "-s", "*.txt", tree.root()});
  ASSERT_EQ(found.exitCode, 0) << found.err;
  const std::vector<std::string> lines = split(found.out, '\n');
  ASSERT_EQ(lines.size(), 3u) << found.out;
  for (const std::string& line : lines) {
    QJsonObject fromFind = onlyObject(line + "\n");
    SCOPED_TRACE(fromFind["FullPath"].toString().toStdString());
    const ProcessRun info = runCli({"info", encodeName(fromFind["FullPath"].toString()).toStdString()});
    QJsonObject fromInfo = onlyObject(info.out);
    // Reading a file for its type may count as an access.
    fromFind.remove("TimeLastAccessed");
    fromInfo.remove("TimeLastAccessed");
    EXPECT_EQ(fromFind, fromInfo);
  }
}

void setTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The filter options reach the search, with their units and forms of time;
// an argument that holds a '/' is a folder, and then every name matches.
TEST(Cli, FindFiltersWhatItPrints) {
  TreeFixture tree;
  tree.create({"sub/deep"}, {});
  tree.addFile("kilo.bin", std::string(1000, 'k'));
  tree.addFile("kibi.bin", std::string(1024, 'k'));
  tree.addFile("old.txt", "old");
  tree.addFile("sub/new.txt", "new");
  tree.addFile("sub/deep/deeper.txt");
  tree.addLink("link", "old.txt");
  const time_t now = ::time(nullptr);
  for (const char* path : {"kilo.bin", "kibi.bin", "sub/new.txt", "sub/deep/deeper.txt", "link", "sub/deep", "sub"})
    setTime(tree.path(path), now - 3600);
  setTime(tree.path("old.txt"), now - time_t{40} * 86400);
  const std::string root = tree.root();
  std::string anHourAgo = "@";
  anHourAgo += std::to_string(now - 3600);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> out;  // relative to the root, in walk order
  };
  const Case cases[] = {
      {{"-s", "-t", "d", root + "/"}, {"sub", "sub/deep"}},
      {{"-s", "-t", "f", "-t", "l", "*", root},
       {"kibi.bin", "kilo.bin", "link", "old.txt", "sub/new.txt", "sub/deep/deeper.txt"}},
      {{"-S", "+1k", root + "/"}, {"kibi.bin", "kilo.bin"}},
      {{"-S", "+1ki", root + "/"}, {"kibi.bin"}},
      {{"-S", "-1kb", "*.bin", root}, {"kilo.bin"}},
      {{"--size", "1024B", root + "/"}, {"kibi.bin"}},
      {{"-s", "--changed-within", "2d", "*.txt", root}, {"sub/new.txt", "sub/deep/deeper.txt"}},
      {{"-s", "--changed-before", "1w 3d", root + "/"}, {"old.txt"}},
      {{"-s", "--changed-before", anHourAgo, root + "/"}, {"old.txt"}},
      {{"-s", "--changed-within", "2000-01-01", "--changed-before", "2000-01-02 12:00:00", root + "/"}, {}},
      {{"-d", "2", "*.txt", root}, {"old.txt", "sub/new.txt"}},
      {{"-d", "0", "*", root}, {}},
      {{"-s", "-E", "deep", "-E", "*.bin", root + "/"}, {"link", "old.txt", "sub/new.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"find"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const std::string& a : args) line += " " + a;
    SCOPED_TRACE("ombrix" + line);
    const ProcessRun run = runCli(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> expected;
    for (const std::string& relative : c.out) {
      expected.push_back(root + '/');
      expected.back() += relative;
    }
    EXPECT_EQ(split(run.out, '\n'), expected);
  }
}

#ifdef OMBRIX_BINARY_FIXTURES
// --exports prints the files that export a matching name; --json lists the
// names as well, and only then.
TEST(Cli, FindExportsListsTheMatchingNames) {
  const std::string fixtures = OMBRIX_BINARY_FIXTURES;
  const ProcessRun plain = runCli({"find", "--exports", "ombrix_*add", fixtures + "/"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(TreeFixture::sorted(split(plain.out, '\n')),
            TreeFixture::sorted({fixtures + "/libombrixfixture.so.1.2.3", fixtures + "/ombrixfixture32.dll",
                                 fixtures + "/ombrixfixture64.dll"}));
  const ProcessRun json = runCli({"find", "--json", "--exports", "*_add;*_name", "*.so*", fixtures});
  const QJsonObject o = onlyObject(json.out);
  EXPECT_EQ(o["FullPath"].toString().toStdString(), fixtures + "/libombrixfixture.so.1.2.3");
  QStringList matched;
  for (const auto& name : o["MatchedExports"].toArray()) matched << name.toString();
  matched.sort();
  EXPECT_EQ(matched, QStringList({"ombrix_fixture_add", "ombrix_fixture_name"}));
  EXPECT_FALSE(onlyObject(runCli({"find", "--json", "*.so.1.2.3", fixtures}).out).contains("MatchedExports"));
}

// The file's contents reach the output: a shared object's version from its
// real name and its exported names; a DLL's version resource.
TEST(Cli, InfoListsVersionAndExportsOfBinaries) {
  struct Case {
    const char* file;
    QJsonArray version;
    const char* oneExport;
  };
  const Case cases[] = {
      {"libombrixfixture.so.1.2.3", {"1", "2", "3", "0"}, "ombrix_fixture_add"},
      // A soname link describes the library it names.
      {"libombrixfixture.so.1", {"1", "2", "3", "0"}, "ombrix_fixture_add"},
      {"ombrixfixture64.dll", {"4", "3", "2", "1"}, "ombrix_add"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProcessRun run = runCli({"info", std::string(OMBRIX_BINARY_FIXTURES "/") + c.file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject o = onlyObject(run.out);
    EXPECT_EQ(o["Version"].toArray(), c.version);
    EXPECT_TRUE(o["ExportTable"].toArray().contains(QString::fromLatin1(c.oneExport))) << run.out;
  }
}

// Text: "Name: value" with the values in one column, then the exported
// names, one a line; records apart by an empty line.
TEST(Cli, InfoTextAlignsTheFieldsAndListsTheExportsLast) {
  const std::string library = OMBRIX_BINARY_FIXTURES "/libombrixfixture.so.1.2.3";
  const ProcessRun run = runCli({"info", "--text", library, library});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = split(run.out, '\n');
  const auto blank = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(blank, lines.end()) << run.out;
  EXPECT_EQ(std::vector(lines.begin(), blank), std::vector(blank + 1, lines.end()));
  const std::vector<std::string> one(lines.begin(), blank);
  ASSERT_GE(one.size(), 2u);
  EXPECT_EQ(one[0].rfind("FileName:", 0), 0u);
  const size_t column = one[0].find_first_not_of(' ', one[0].find(':') + 1);
  size_t i = 0;
  for (; i < one.size() && one[i].rfind("  ", 0) != 0; ++i) {
    SCOPED_TRACE(one[i]);
    const size_t colon = one[i].find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_EQ(one[i].find_first_not_of(' ', colon + 1), column);
  }
  ASSERT_GT(i, 0u);
  EXPECT_EQ(one[1], "FullPath:" + std::string(column - 9, ' ') + library);
  // The count of names, then the names.
  EXPECT_EQ(one[i - 1], "ExportTable:" + std::string(column - 12, ' ') + std::to_string(one.size() - i));
  EXPECT_NE(std::find(one.begin() + static_cast<std::ptrdiff_t>(i), one.end(), "  ombrix_fixture_add"), one.end());
}

// Why a file's export table holds nothing, or less than the file claims,
// is part of its record; a sound file has no such key. Root reads every
// file, so root reads the locked one as the user nobody.
TEST(Cli, InfoSaysWhyTheExportTableEnds) {
  TreeFixture tree;
  std::ifstream in(OMBRIX_BINARY_FIXTURES "/ombrixfixture64.dll", std::ios::binary);
  std::string dll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(dll.size(), 0x400u);
  tree.addFile("headers.dll", dll.substr(0, 0x400));
  tree.addFile("locked.dll", dll);
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree.path("locked.dll").c_str(), 0), 0);
  struct Case {
    std::string path;
    const char* problem;  // what ExportProblem holds at its start, "" for no key
    bool locked;
  };
  const Case cases[] = {
      {tree.path("locked.dll"), "Permission denied", true},
      {tree.path("headers.dll"), "The export directory at address 0x", false},
      {std::string(OMBRIX_BINARY_FIXTURES "/") + "ombrixfixture64.dll", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ProcessRun run;
    if (c.locked && ::geteuid() == 0) {
      const std::string setpriv = test::findProgram("setpriv");
      if (setpriv.empty()) continue;
      TreeFixture bin;
      std::vector<std::string> argv = runAsNobody(bin, setpriv);
      argv.insert(argv.end(), {"info", c.path});
      run = runProcess(argv);
    } else {
      run = runCli({"info", c.path});
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    if (*c.problem == '\0') {
      EXPECT_FALSE(o.contains(QStringLiteral("ExportProblem"))) << run.out;
      EXPECT_FALSE(o["ExportTable"].toArray().isEmpty());
    } else {
      EXPECT_TRUE(o["ExportProblem"].toString().startsWith(QLatin1String(c.problem))) << run.out;
      EXPECT_EQ(o["ExportTable"].toArray(), QJsonArray());
    }
  }
}
#endif

TEST(Cli, InfoWritesTextToATerminalAndJsonElsewhere) {
  TreeFixture tree;
  tree.addFile("notes.txt", "hello");
  const ProcessRun terminal = runCli({"info", tree.path("notes.txt")}, {.terminal = ProcessOptions::Terminal::Both});
  EXPECT_EQ(terminal.out.rfind("FileName:", 0), 0u) << terminal.out;
  EXPECT_EQ(terminal.exitCode, 0);
  const ProcessRun json =
      runCli({"info", "--json", tree.path("notes.txt")}, {.terminal = ProcessOptions::Terminal::Both});
  EXPECT_EQ(json.out.rfind("{\"FileName\":\"notes.txt\",", 0), 0u) << json.out;
  const ProcessRun pipe = runCli({"info", tree.path("notes.txt")});
  EXPECT_EQ(pipe.out.rfind("{\"FileName\":\"notes.txt\",", 0), 0u) << pipe.out;
  const ProcessRun text = runCli({"info", "--text", tree.path("notes.txt")});
  EXPECT_EQ(text.out.rfind("FileName:", 0), 0u) << text.out;
}

// Names are bytes: JSON keeps those that are not UTF-8 as \udcXX escapes;
// text shows every control character as '?', so that no name can steer a
// terminal.
TEST(Cli, InfoShowsOddNamesSafely) {
  TreeFixture tree;
  const std::string odd = "caf\xe9\n\x1b[2J.txt";
  tree.addFile(odd);
  const ProcessRun json = runCli({"info", "--json", tree.path(odd)});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"FileName\":\"caf\\udce9\\n\\u001b[2J.txt\",", 0), 0u) << json.out;
  const ProcessRun text = runCli({"info", "--text", tree.path(odd)});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(split(text.out, '\n').at(0), "FileName:         caf\xe9??[2J.txt");
}

}  // namespace
}  // namespace ombrix
