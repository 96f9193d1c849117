// SPDX-License-Identifier: MIT
// `ombrix find` filters against the tools people already trust, on what the
// system holds: GNU find on /usr for type, size, time, depth and excluded
// names, and nm for the names each library in the system's library folder
// exports.
#include "process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace ombrix {
namespace {

using test::findProgram;
using test::ProcessRun;
using test::runProcess;

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string run(const std::vector<std::string>& argv) {
  const ProcessRun r = runProcess(argv);
  EXPECT_EQ(r.exitCode, 0) << argv.front() << ": " << r.err;
  return r.out;
}

struct OracleCase {
  std::vector<std::string> ombrix;  // after "ombrix find -s", before the folder
  std::vector<std::string> find;    // after "find FOLDER -mindepth 1"
  bool oneThreadToo = false;        // also run with -j1
};

const char kTree[] = "/usr";

// Each search as GNU find spells it. find's -size -Nc is "less than N
// bytes" and +Nc "more than N"; -newermt @T is "changed after T".
std::vector<OracleCase> oracleCases(long long t) {
  // Appended rather than added to a literal, which GCC 12 warns about.
  std::string after = "@", justBefore = "@";
  after += std::to_string(t);
  justBefore += std::to_string(t - 1);
  justBefore += ".999999999";
  return {
      {{"-t", "f", "*"}, {"-type", "f"}, true},
      {{"-t", "d", "*"}, {"-type", "d"}},
      {{"-t", "l", "*"}, {"-type", "l"}},
      {{"-t", "o", "*"}, {"!", "-type", "f", "!", "-type", "d", "!", "-type", "l"}},
      {{"-t", "f,l", "*.h"}, {"(", "-type", "f", "-o", "-type", "l", ")", "-iname", "*.h"}},
      {{"-S", "+1M", "*"}, {"!", "-type", "d", "-size", "+999999c"}},
      {{"-t", "f", "-S", "-1ki", "*"}, {"-type", "f", "-size", "-1025c"}},
      {{"-t", "f", "-S", "+10k", "-S", "-20k", "*"}, {"-type", "f", "-size", "+9999c", "-size", "-20001c"}},
      {{"-t", "f", "-S", "4096b", "*"}, {"-type", "f", "-size", "4096c"}},
      {{"--changed-within", after, "*"}, {"!", "-type", "d", "-newermt", after}},
      {{"--changed-before", after, "*"}, {"!", "-type", "d", "!", "-newermt", justBefore}, true},
      {{"-t", "d", "--changed-within", after, "*"}, {"-type", "d", "-newermt", after}},
      {{"-d", "1", "*"}, {"-maxdepth", "1", "!", "-type", "d"}},
      {{"-d", "3", "-t", "d", "*"}, {"-maxdepth", "3", "-type", "d"}},
      {{"-E", "share", "-E", "*.so*", "*"},
       {"(", "-iname", "share", "-o", "-iname", "*.so*", ")", "-prune", "-o", "!", "-type", "d", "-print"}},
      {{"-t", "f", "-S", "+100k", "--changed-before", after, "-d", "4", "-E", "python3*", "*"},
       {"-maxdepth", "4", "-iname", "python3*", "-prune", "-o", "-type", "f", "-size", "+99999c", "!", "-newermt",
        justBefore, "-print"},
       true},
  };
}

// Runs both; another program may change the tree meanwhile, so a case
// counts as agreeing when one of three tries does.
void expectAgreement(const std::vector<std::string>& ombrix, const std::vector<std::string>& find) {
  std::vector<std::string> ours, theirs;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ours = sortedLines(run(ombrix));
    theirs = sortedLines(run(find));
    if (ours == theirs) return;
  }
  std::vector<std::string> onlyOurs, onlyTheirs;
  std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(onlyTheirs));
  ADD_FAILURE() << onlyOurs.size() << " only from ombrix, first " << (onlyOurs.empty() ? "" : onlyOurs.front()) << "; "
                << onlyTheirs.size() << " only from find, first " << (onlyTheirs.empty() ? "" : onlyTheirs.front());
}

TEST(Oracle, FiltersAgreeWithGnuFind) {
  const std::string find = findProgram("find");
  if (find.empty()) GTEST_SKIP() << "find is not installed";
  // Times on a second that real files have, so that "after" and "before"
  // meet entries on the bound itself.
  struct stat st;
  ASSERT_EQ(::stat("/usr/bin/sh", &st), 0);
  for (const OracleCase& c : oracleCases(st.st_mtim.tv_sec)) {
    std::vector<std::string> ombrix = {OMBRIX_CLI, "find", "-s"};
    ombrix.insert(ombrix.end(), c.ombrix.begin(), c.ombrix.end());
    ombrix.emplace_back(kTree);
    std::vector<std::string> gnu = {find, kTree, "-mindepth", "1"};
    gnu.insert(gnu.end(), c.find.begin(), c.find.end());
    std::string line;
    for (const std::string& a : c.ombrix) line += " " + a;
    SCOPED_TRACE("ombrix find -s" + line);
    expectAgreement(ombrix, gnu);
    if (!c.oneThreadToo) continue;
    ombrix.insert(ombrix.begin() + 2, "-j1");
    expectAgreement(ombrix, gnu);
  }
}

const char kLibraries[] = "/usr/lib/x86_64-linux-gnu";

// What nm -D --defined-only lists for each file that it can read, the
// versions taken off the names: "name@@VERSION" is "name".
std::map<std::string, std::vector<std::string>> nmExports(const std::string& shell) {
  const ProcessRun r = runProcess({shell, "-c",
                                   std::string("find ") + kLibraries +
                                       " -type f -name '*.so*' -print0 | xargs -0 -r -n 64 nm -D --defined-only "
                                       "-A 2>/dev/null; true"});
  std::map<std::string, std::vector<std::string>> exports;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    const size_t space = line.rfind(' ');
    if (colon == std::string::npos || space == std::string::npos || space < colon) continue;
    std::string name = line.substr(space + 1);
    name = name.substr(0, name.find('@'));
    exports[line.substr(0, colon)].push_back(name);
  }
  for (auto& [file, names] : exports) std::sort(names.begin(), names.end());
  return exports;
}

std::map<std::string, std::vector<std::string>> ombrixExports(const std::string& pattern) {
  const std::string out =
      run({OMBRIX_CLI, "find", "-s", "--json", "-t", "f", "--exports", pattern, "*.so*", kLibraries});
  std::map<std::string, std::vector<std::string>> exports;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    std::vector<std::string>& names = exports[o["FullPath"].toString().toStdString()];
    for (const auto& name : o["MatchedExports"].toArray()) names.push_back(name.toString().toStdString());
    std::sort(names.begin(), names.end());
  }
  return exports;
}

// Every library: the same names as nm, and with a pattern, the files whose
// names match it and only those names.
TEST(Oracle, ExportsAgreeWithNm) {
  const std::string nm = findProgram("nm"), shell = findProgram("sh");
  if (nm.empty() || shell.empty() || findProgram("xargs").empty()) GTEST_SKIP() << "nm or xargs is not installed";
  const std::map<std::string, std::vector<std::string>> expected = nmExports(shell);
  ASSERT_GT(expected.size(), 10u) << "too few libraries in " << kLibraries;
  const auto differences = [&](const std::map<std::string, std::vector<std::string>>& got,
                               const std::function<bool(const std::string&)>& wanted) {
    size_t wrong = 0;
    std::string first;
    std::map<std::string, std::vector<std::string>> filtered;
    for (const auto& [file, names] : expected) {
      std::vector<std::string> kept;
      std::copy_if(names.begin(), names.end(), std::back_inserter(kept), wanted);
      if (!kept.empty()) filtered[file] = kept;
    }
    for (const auto& [file, names] : filtered) {
      const auto it = got.find(file);
      if (it == got.end() || it->second != names) ++wrong, first = first.empty() ? file : first;
    }
    for (const auto& [file, names] : got)
      if (!filtered.count(file)) ++wrong, first = first.empty() ? file : first;
    return std::to_string(wrong) + (first.empty() ? "" : ", first " + first);
  };
  EXPECT_EQ(differences(ombrixExports("*"), [](const std::string&) { return true; }), "0");
  EXPECT_EQ(differences(ombrixExports("png_read_*;inflate"),
                        [](const std::string& name) { return name.starts_with("png_read_") || name == "inflate"; }),
            "0");
}

}  // namespace
}  // namespace ombrix
