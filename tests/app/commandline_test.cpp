// SPDX-License-Identifier: MIT
// ombrix-find's command line: what each one asks for, and --help and
// --version answered by the real program without a display.
#include "commandline.h"

#include "../tools/process.h"

#include <ombrix/namecodec.h>
#include <ombrix/version.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using Request = CommandLine::Request;
using ombrix::test::runProcess;

// Each row of the table is parsed on its own, as the list of arguments without the program's name.
// A relative folder is joined to cwd and cleaned: "docs" gives /home/u/docs, ".." gives /home, and
// /usr//lib/./ gives /usr/lib. After "--" an argument that begins with a dash is a folder, so
// "--", "-x" gives /home/u/-x.
TEST(CommandLineTest, WhatEachArgumentListAsksFor) {
  // Passed in rather than read from the process, so the expected folders hold wherever the test
  // runs.
  const QString cwd = QStringLiteral("/home/u");
  // The rows fill these members by position, so their order must not change. A field given as {}
  // is a null text, which QString's comparison takes as equal to an empty one.
  const struct {
    QStringList arguments;
    Request request;
    QString folder;
    QString error;
  } cases[] = {
      {{}, Request::Window, {}, {}},
      {{"/etc"}, Request::Window, "/etc", {}},
      {{"/usr//lib/./"}, Request::Window, "/usr/lib", {}},
      {{"docs"}, Request::Window, "/home/u/docs", {}},
      {{"."}, Request::Window, "/home/u", {}},
      {{".."}, Request::Window, "/home", {}},
      {{"-"}, Request::Window, "/home/u/-", {}},
      {{"--", "--help"}, Request::Window, "/home/u/--help", {}},
      {{"--", "-x"}, Request::Window, "/home/u/-x", {}},
      // Help and version win, whatever else there is, Qt's own options too.
      {{"--help"}, Request::Help, {}, {}},
      {{"-h"}, Request::Help, {}, {}},
      {{"/etc", "--help"}, Request::Help, {}, {}},
      {{"--bogus", "a", "b", "-h"}, Request::Help, {}, {}},
      {{"-platform", "xcb", "--help"}, Request::Help, {}, {}},
      {{"--version", "--help"}, Request::Help, {}, {}},
      {{"--version"}, Request::Version, {}, {}},
      {{"x", "--version"}, Request::Version, {}, {}},
      {{"-platform", "xcb", "--version"}, Request::Version, {}, {}},
      // What is wrong.
      {{"a", "b"}, Request::UsageError, {}, "only one FOLDER may be given"},
      {{"--", "a", "--version"}, Request::UsageError, {}, "only one FOLDER may be given"},
      {{"--bogus"}, Request::UsageError, {}, "unknown option '--bogus'"},
      {{"/etc", "-x"}, Request::UsageError, {}, "unknown option '-x'"},
      {{"-v"}, Request::UsageError, {}, "unknown option '-v'"},
      {{""}, Request::UsageError, {}, "FOLDER is empty"},
      // An option that would reach a terminal as a control sequence.
      {{QString::fromUtf8("--\x1b[2J\u202e\u0085")},
       Request::UsageError,
       {},
       "unknown option '--?[2J?"
       "?'"},
  };
  for (const auto& c : cases) {
    // The checks below are the same lines for every row; the trace tells which arguments failed.
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = parseCommandLine(c.arguments, cwd);
    EXPECT_EQ(line.request, c.request);
    EXPECT_EQ(line.folder, c.folder);
    EXPECT_EQ(line.error, c.error);
  }
}

// Linux file names are bytes and need not be valid UTF-8. The names go in through decodeName() and
// are compared as bytes after encodeName(), so a byte lost or replaced while the path is joined
// and cleaned shows up.
TEST(CommandLineTest, AFolderKeepsEveryByteOfItsName) {
  // A lone \xe9 is not valid UTF-8, so the current folder's own bytes are put to the test as well
  // when a relative folder is joined to it.
  const QString cwd = ombrix::decodeName("/home/\xe9t\xe9");
  const CommandLine relative = parseCommandLine({ombrix::decodeName("a\xff\xfe/b")}, cwd);
  EXPECT_EQ(ombrix::encodeName(relative.folder), QByteArray("/home/\xe9t\xe9/a\xff\xfe/b"));
  // A stray continuation byte beside a valid two-byte character: both must survive, and nothing of
  // cwd may be put before an absolute path.
  const CommandLine absolute = parseCommandLine({ombrix::decodeName("/\x80/\xc3\xa9")}, cwd);
  EXPECT_EQ(ombrix::encodeName(absolute.folder), QByteArray("/\x80/\xc3\xa9"));
  // Where the current folder is unknown, a relative one stays as given.
  EXPECT_EQ(parseCommandLine({"docs/"}, QString()).folder, "docs");
}

// The real program, with no display to open and none of Qt's platforms
// told where to find one; later entries win.
std::vector<std::string> noDisplay(const std::vector<std::string>& more = {}) {
  // Qt wants one of mode 0700, as mkdtemp makes it.
  static const struct RuntimeFolder {
    // The enclosing object is static, so one folder is made at the first call of noDisplay() and
    // serves the later ones.
    std::string path;
    RuntimeFolder() {
      // mkdtemp() writes the name it chose over the X's, so this has to be a writable array and
      // not a pointer to a literal.
      char folder[] = "/tmp/ombrix-runtime.XXXXXX";
      path = mkdtemp(folder) ? folder : "/tmp";
    }
    ~RuntimeFolder() { std::filesystem::remove_all(path); }
  } runtime;
  std::vector<std::string> environment = {"DISPLAY=",       "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                          "LC_ALL=C.UTF-8", "LANGUAGE=",        "XDG_RUNTIME_DIR=" + runtime.path};
  // Appended after the defaults so that they override them: with LC_ALL=de_DE.UTF-8 the list holds
  // two LC_ALL entries, and the second one counts.
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

// The child's output is compared with helpText() as this process makes it, so both must speak the
// same language; noDisplay() sets the child's through LC_ALL.
TEST(CommandLineTest, HelpAndVersionNeedNoDisplay) {
  const struct {
    std::vector<std::string> argv;
    std::string out;
  } cases[] = {
      {{"--version"}, "ombrix-find " OMBRIX_VERSION_STRING "\n"},
      {{"/etc", "--version"}, "ombrix-find " OMBRIX_VERSION_STRING "\n"},
      {{"--help"}, helpText().toStdString()},
      {{"-h", "--bogus"}, helpText().toStdString()},
  };
  for (const auto& c : cases) {
    // The table holds the arguments alone; the program's path has to come first.
    std::vector<std::string> argv = {OMBRIXFIND_PROGRAM};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    SCOPED_TRACE(c.argv[0]);
    const auto run = runProcess(argv, {.environment = noDisplay()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // An error stream that must be empty also catches a complaint about the missing display that
    // leaves the exit code at 0.
    EXPECT_EQ(run.err, "");
  }
  // Checks the premise of the comparisons above: this process has the English text too. It also
  // gives the German run below something to differ from.
  ASSERT_NE(helpText().indexOf("Usage: ombrix-find"), -1) << "the test ran in English";
  const auto german = runProcess({OMBRIXFIND_PROGRAM, "--help"}, {.environment = noDisplay({"LC_ALL=de_DE.UTF-8"})});
  EXPECT_EQ(german.exitCode, 0);
  // With a start position of 0, rfind() can match only at the very beginning, so this asks whether
  // the output starts with the German usage line.
  EXPECT_EQ(german.out.rfind("Aufruf: ombrix-find", 0), 0u) << german.out;
}

// Unlike help and version, these runs are given a platform that Qt can start. A usage error goes
// to the error stream with a hint at --help, leaves standard output empty for whoever reads it
// through a pipe, and ends with status 2.
TEST(CommandLineTest, AWrongOneEndsWithStatusTwo) {
  // The platform that needs no display; Qt takes -platform out first.
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"a", "b"}, "ombrix-find: only one FOLDER may be given\nTry 'ombrix-find --help'.\n"},
      {{"-platform", "offscreen", "--bogus"}, "ombrix-find: unknown option '--bogus'\nTry 'ombrix-find --help'.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {OMBRIXFIND_PROGRAM};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    SCOPED_TRACE(c.argv[0]);
    // Comes after the empty QT_QPA_PLATFORM that noDisplay() sets, and so replaces it.
    const auto run = runProcess(argv, {.environment = noDisplay({"QT_QPA_PLATFORM=offscreen"})});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
