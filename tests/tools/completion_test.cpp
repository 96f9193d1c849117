// SPDX-License-Identifier: MIT
// The bash completion, loaded into a bash of its own and asked as bash
// asks it when Tab is pressed.
#include "process.h"
#include "treefixture.h"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

using test::TreeFixture;

// Quotes text for the shell.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out.append("'\\''");
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

struct Bash {
  std::string program = test::findProgram("bash");
  std::string folder;

  // Loads the completion, then runs script; returns its standard output.
  std::string run(const std::string& script) const {
    const std::string all = "source " + quoted(OMBRIX_BASH_COMPLETION) + " || exit 3\n" + script;
    const test::ProcessRun r = test::runProcess({program, "--norc", "--noprofile", "-c", all}, {.folder = folder});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    return r.out;
  }

  // The completions of words, the last being the one under the cursor,
  // sorted, one a line.
  std::string complete(const std::vector<std::string>& words) const {
    std::string script = "COMP_WORDS=(";
    for (const std::string& w : words) script.append(quoted(w)).append(" ");
    script.append(")\nCOMP_CWORD=").append(std::to_string(words.size() - 1));
    script.append("\nCOMPREPLY=()\n_ombrix\n[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    return run(script);
  }
};

TEST(BashCompletion, IsRegisteredForTheProgram) {
  Bash bash;
  if (bash.program.empty()) GTEST_SKIP() << "bash is not installed";
  EXPECT_EQ(bash.run("complete -p ombrix\n"), "complete -F _ombrix ombrix\n");
}

TEST(BashCompletion, CompletesCommandsOptionsFoldersAndFiles) {
  Bash bash;
  if (bash.program.empty()) GTEST_SKIP() << "bash is not installed";
  TreeFixture tree;
  tree.create({"docs", "data"}, {"notes.txt", "-rf", "docs/a.txt"});
  bash.folder = tree.root();
  struct Case {
    std::vector<std::string> words;
    std::string replies;
  };
  const Case cases[] = {
      {{"ombrix", ""}, "find\nindex\ninfo\n"},
      {{"ombrix", "inf"}, "info\n"},
      {{"ombrix", "--"}, "--help\n--version\n"},
      {{"ombrix", "find", "--s"}, "--size\n--subfolders\n"},
      {{"ombrix", "find", "--local"}, "--local-drives-only\n"},
      {{"ombrix", "find", "-s", "--p"}, "--print0\n"},
      {{"ombrix", "find", "--j"}, "--json\n"},
      {{"ombrix", "find", "--t"}, "--threads\n--type\n"},
      {{"ombrix", "find", "-j", "x"}, ""},
      {{"ombrix", "info", "--"}, "--help\n--json\n--text\n--version\n"},
      {{"ombrix", "find", "--i"}, "--index\n"},
      {{"ombrix", "index", "--"}, "--help\n--threads\n--version\n"},
      // find: the pattern first, then folders only; info: files.
      {{"ombrix", "find", ""}, ""},
      {{"ombrix", "find", "*.txt", "d"}, "data\ndocs\n"},
      {{"ombrix", "find", "-j", "2", "*.txt", "d"}, "data\ndocs\n"},
      {{"ombrix", "find", "-q", "*.txt", "docs", "da"}, "data\n"},
      {{"ombrix", "index", "d"}, "data\ndocs\n"},
      {{"ombrix", "index", "-j", "2", "docs", "da"}, "data\n"},
      // The filters: types offered, other values left to the user and
      // skipped when counting arguments; a word with a '/' is a folder.
      {{"ombrix", "find", "-t", ""}, "d\nf\nl\no\n"},
      {{"ombrix", "find", "--type", "f", "--ex"}, "--exclude\n--exports\n"},
      {{"ombrix", "find", "-S", ""}, ""},
      {{"ombrix", "find", "--changed-within", "2d", "-E", "x", "--exports", "png_*", "*.txt", "d"}, "data\ndocs\n"},
      {{"ombrix", "find", "--max-depth", "2", ""}, ""},
      {{"ombrix", "find", "-s", "./d"}, "./data\n./docs\n"},
      {{"ombrix", "info", "n"}, "notes.txt\n"},
      {{"ombrix", "info", "docs/"}, "docs/a.txt\n"},
      // After --, a word with a dash is a name.
      {{"ombrix", "info", "--", "-"}, "-rf\n"},
      {{"ombrix", "find", "--", "-"}, ""},
      {{"ombrix", "search", ""}, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(bash.complete(c.words), c.replies);
  }
  // A thread count: numbers from 1.
  const std::string counts = bash.complete({"ombrix", "find", "--threads", ""});
  EXPECT_EQ(counts.rfind("1\n", 0), 0u) << counts;
  EXPECT_EQ(counts.find_first_not_of("0123456789\n"), std::string::npos) << counts;
}

}  // namespace
}  // namespace ombrix
