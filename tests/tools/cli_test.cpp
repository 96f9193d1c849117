// SPDX-License-Identifier: MIT
// The `ombrix` program as a user runs it.
#include "treefixture.h"

#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrix {
namespace {

using test::TreeFixture;

struct CliRun {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

// Runs the program with args. With firstLineOnly, the reader of its output
// goes away after the first line, as `| head -1` does. With outFile, its
// output goes to that file instead.
CliRun runCli(const std::vector<std::string>& args, bool firstLineOnly = false, const char* outFile = nullptr) {
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(OMBRIX_CLI));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(outPipe[1], 1);
    if (outFile) ::dup2(::open(outFile, O_WRONLY), 1);
    ::dup2(errPipe[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  CliRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) sinks[i]->append(buffer, n);
      const bool done = n <= 0 || (i == 0 && firstLineOnly && run.out.find('\n') != std::string::npos);
      if (done) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "output does not end with a line break";
  return out;
}

TEST(Cli, FindPrintsTheFullPathOfEachMatchExactly) {
  TreeFixture tree;
  tree.create({"sub", "sub/deeper"},
              {"a.txt", "B.TXT", "c.dat", "caf\xe9.txt", "sub/d.txt", "sub/deeper/e.txt", "sub/deeper/f.md"});
  struct Case {
    std::vector<std::string> options;
    std::string pattern;
    std::vector<std::string> matches;
  };
  const Case cases[] = {
      {{}, "*.txt", {"a.txt", "B.TXT", "caf\xe9.txt"}},
      {{"--subfolders"}, "*.txt", {"a.txt", "B.TXT", "caf\xe9.txt", "sub/d.txt", "sub/deeper/e.txt"}},
      {{"--subfolders", "--local-drives-only"}, "*.md;c.*", {"c.dat", "sub/deeper/f.md"}},
      {{}, "nothing-here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::vector<std::string> args = {"find", c.pattern, tree.root()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(TreeFixture::sorted(lines(run.out)), tree.fullPaths(c.matches));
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
  const CliRun run = runCli({"find", "*.txt", tree.root(), "--subfolders"}, true);
  EXPECT_EQ(run.exitCode, 0) << "ended by a signal or an error";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(tree.root() + "/folder-", 0), 0u);
}

qint64 mtimeMs(const std::string& path) {
  struct stat st;
  ::lstat(path.c_str(), &st);
  return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

TEST(Cli, InfoPrintsOneJsonObjectWithEveryDetail) {
  TreeFixture tree;
  const std::string names[] = {"notes.txt", "we\"ird\\ \n\ttab\x01.txt", "\xf0\x9f\x93\x84 page.txt"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    tree.addFile(name, "twelve bytes");
    const CliRun run = runCli({"info", tree.path(name)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << run.out;
    const QJsonObject o = doc.object();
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

#ifdef OMBRIX_BINARY_FIXTURES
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
    const CliRun run = runCli({"info", std::string(OMBRIX_BINARY_FIXTURES "/") + c.file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(o["Version"].toArray(), c.version);
    EXPECT_TRUE(o["ExportTable"].toArray().contains(QString::fromLatin1(c.oneExport))) << run.out;
  }
}

// Why a file's export table holds nothing, or less than the file claims,
// is part of its record; a sound file has no such key.
TEST(Cli, InfoSaysWhyTheExportTableEnds) {
  TreeFixture tree;
  std::ifstream in(OMBRIX_BINARY_FIXTURES "/ombrixfixture64.dll", std::ios::binary);
  std::string dll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(dll.size(), 0x400u);
  tree.addFile("headers.dll", dll.substr(0, 0x400));
  struct Case {
    std::string path;
    const char* problem;  // what ExportProblem holds at its start, "" for no key
  };
  const Case cases[] = {
      // Write-only even for root.
      {"/proc/sys/vm/drop_caches", "Permission denied"},
      {tree.path("headers.dll"), "The export directory at address 0x"},
      {std::string(OMBRIX_BINARY_FIXTURES "/") + "ombrixfixture64.dll", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (::access(c.path.c_str(), F_OK) != 0) continue;
    const CliRun run = runCli({"info", c.path});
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

TEST(Cli, InfoEscapesBytesThatAreNotUtf8) {
  TreeFixture tree;
  tree.addFile("caf\xe9.txt");
  const CliRun run = runCli({"info", tree.path("caf\xe9.txt")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"FileName\": \"caf\\udce9.txt\""), std::string::npos) << run.out;
  EXPECT_NE(QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["Size"].toInteger(-1), -1);
}

TEST(Cli, ErrorsAndBadUsageEndWithTheirExitCodes) {
  TreeFixture tree;
  tree.addFile("present.txt");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;
  };
  const Case cases[] = {
      {{"info", tree.path("missing.txt")}, 1, "Error 53: "},
      {{"find", "*.txt", tree.path("missing")}, 1, "Error 76: "},
      {{"find", "*.txt", tree.path("present.txt")}, 1, "Error 76: "},
      {{"find", "  ", tree.root()}, 1, "Error 5: "},
      {{}, 2, "usage: "},
      {{"search"}, 2, "usage: "},
      {{"find", "*.txt"}, 2, "usage: "},
      {{"find", "*.txt", tree.root(), "extra"}, 2, "usage: "},
      {{"find", "*.txt", tree.root(), "--recursive"}, 2, "usage: "},
      {{"info"}, 2, "usage: "},
      {{"info", tree.path("present.txt"), tree.path("present.txt")}, 2, "usage: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const CliRun run = runCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const CliRun error = runCli({"info", tree.path("missing.txt")});
  EXPECT_NE(error.err.find(tree.path("missing.txt")), std::string::npos) << error.err;
}

TEST(Cli, OutputThatCannotBeWrittenIsAnError) {
  TreeFixture tree;
  tree.addFile("present.txt");
  const std::vector<std::string> commands[] = {{"find", "*.txt", tree.root()}, {"info", tree.path("present.txt")}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const CliRun run = runCli(args, false, "/dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("Error 57: ", 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace ombrix
