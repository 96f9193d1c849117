// SPDX-License-Identifier: MIT
// The manual page renders cleanly and describes every option there is.
#include "process.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>

namespace ombrix {
namespace {

using test::ProcessRun;

// Runs man on the page at a set width and hands back its text, warnings and exit code. One test
// wants clean output at three widths; the other takes option names out of the program's own help
// and looks for each in the rendered page. Both skip when man is absent.
ProcessRun renderManPage(const std::string& man, const std::string& width) {
  return test::runProcess({man, "--warnings", "-l", OMBRIX_MANPAGE},
                          {.environment = {"MANWIDTH=" + width, "LC_ALL=C.UTF-8", "MANPAGER=cat", "PAGER=cat"}});
}

TEST(ManPage, RendersWithoutWarnings) {
  const std::string man = test::findProgram("man");
  if (man.empty()) GTEST_SKIP() << "man (man-db) is not installed";
  for (const char* width : {"80", "60", "132"}) {
    SCOPED_TRACE(width);
    const ProcessRun run = renderManPage(man, width);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // This text has 45 characters and must stay on one line even at 60 columns, as a line break
    // inside it would defeat the search.
    EXPECT_NE(run.out.find("ombrix - find files by name and describe them"), std::string::npos) << run.out;
  }
}

// Every option that a command's help lists is in the page.
TEST(ManPage, DescribesEveryOptionOfTheHelp) {
  const std::string man = test::findProgram("man");
  if (man.empty()) GTEST_SKIP() << "man (man-db) is not installed";
  const std::string page = renderManPage(man, "80").out;
  // A name counts only after a line start, space or comma, so "  -0, --null" gives "-0" and
  // "--null", while a dash inside a word starts nothing.
  const QRegularExpression option(QStringLiteral(R"((?:^|[ ,])(-[0-9a-z]|--[a-z0-9-]+))"),
                                  QRegularExpression::MultilineOption);
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, {"find", "--help"}, {"info", "--help"}, {"index", "--help"}}) {
    std::vector<std::string> argv = {OMBRIX_CLI};
    argv.insert(argv.end(), help.begin(), help.end());
    const std::string text = test::runProcess(argv).out;
    const size_t start = text.find("\nOptions:\n");
    // Stops here because substr would throw on npos.
    ASSERT_NE(start, std::string::npos) << text;
    std::set<std::string> names;
    const QString options = QString::fromStdString(text.substr(start));
    for (const QRegularExpressionMatch& m : option.globalMatch(options)) names.insert(m.captured(1).toStdString());
    // With no names, the loop below would pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
      SCOPED_TRACE(help[0] + ": " + name);
      EXPECT_NE(page.find(name), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ombrix
