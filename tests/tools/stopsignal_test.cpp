// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP end a command early, with its output cut after
// a whole record, and an exit status that names the signal.
#include "clitesting.h"
#include "treefixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ombrix {
namespace {

using test::ProcessOptions;
using test::ProcessRun;
using test::runCli;
using test::split;
using test::TreeFixture;

enum class Form { Lines, Nul, Json, Text };

struct Command {
  const char* what;
  Form form;
  std::vector<std::string> args;
};

// What tells the records of out apart, one for each, in their order; a
// record cut short, or one that does not end, is marked so.
std::vector<std::string> recordKeys(const std::string& out, Form form) {
  std::vector<std::string> keys;
  switch (form) {
    case Form::Lines: return split(out, '\n');
    case Form::Nul: return split(out, '\0');
    case Form::Json:
      for (const std::string& line : split(out, '\n')) {
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        keys.push_back(error.error == QJsonParseError::NoError && o.contains(QStringLiteral("ExportTable"))
                           ? o["FullPath"].toString().toStdString()
                           : "<not a whole object: " + line + ">");
      }
      return keys;
    case Form::Text: {
      // Records apart by an empty line, each from its FileName line to its
      // ExportTable line and the names after it.
      const std::vector<std::string> lines = split(out, '\n');
      for (size_t i = 0; i < lines.size();) {
        size_t end = i;
        while (end < lines.size() && !lines[end].empty()) ++end;
        const bool whole = end - i >= 10 && lines[i].rfind("FileName:", 0) == 0 &&
                           lines[end - 1].rfind("ExportTable:", 0) == 0 && (end < lines.size() || out.back() == '\n');
        keys.push_back(whole ? lines[i + 1] : "<not a whole record: " + lines[i] + ">");
        i = end + 1;
      }
      return keys;
    }
  }
  return keys;
}

class StopSignals : public ::testing::Test {
 protected:
  // Far more output than a pipe and the program's buffer hold together,
  // so that a program whose reader waits is still walking.
  static void SetUpTestSuite() {
    s_tree = new TreeFixture;
    std::vector<std::string> folders, files;
    for (int f = 0; f < 40; ++f) {
      folders.push_back("folder-" + std::to_string(f));
      for (int i = 0; i < 250; ++i)
        files.push_back(folders.back() + "/a-file-name-long-enough-to-take-some-room-" + std::to_string(i) + ".txt");
    }
    s_tree->create(folders, files);
    s_files.clear();
    for (size_t i = 0; i < 2000; ++i) s_files.push_back(s_tree->path(files[i]));
  }
  static void TearDownTestSuite() {
    delete s_tree;
    s_tree = nullptr;
  }

  static std::vector<Command> commands() {
    std::vector<std::string> info = {"info", "--json"}, text = {"info", "--text"};
    info.insert(info.end(), s_files.begin(), s_files.end());
    text.insert(text.end(), s_files.begin(), s_files.end());
    const std::string& root = s_tree->root();
    return {
        {"find", Form::Lines, {"find", "-s", "*.txt", root}},
        {"find -0", Form::Nul, {"find", "-s", "-0", "*.txt", root}},
        {"find --json", Form::Json, {"find", "-s", "--json", "*.txt", root}},
        {"info --json", Form::Json, info},
        {"info --text", Form::Text, text},
    };
  }

  // A run ended by signal must have written a part of what the whole run
  // writes, cut after a record.
  static void expectCutAfterARecord(const ProcessRun& run, int signal, const Command& c,
                                    const std::vector<std::string>& whole) {
    EXPECT_EQ(run.exitCode, 128 + signal) << "-1: ended by the signal itself";
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> keys = recordKeys(run.out, c.form);
    EXPECT_LT(keys.size(), whole.size()) << "the walk went on to the end";
    const size_t n = std::min(keys.size(), whole.size());
    EXPECT_EQ(keys, std::vector<std::string>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
  }

  static TreeFixture* s_tree;
  static std::vector<std::string> s_files;
};

TreeFixture* StopSignals::s_tree = nullptr;
std::vector<std::string> StopSignals::s_files;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The reader has taken the first block when the signal comes, and reads on
// after it: the program is still walking, blocked on the full pipe.
TEST_F(StopSignals, OutputToAPipeEndsAfterAWholeRecord) {
  for (const Command& c : commands()) {
    const std::vector<std::string> whole = recordKeys(runCli(c.args).out, c.form);
    ASSERT_GT(whole.size(), 1000u) << c.what;
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal));
      expectCutAfterARecord(runCli(c.args, {.signal = signal, .signalAfter = 1}), signal, c, whole);
    }
  }
}

// A file does not make the program wait, so a run may end before the signal
// comes; those that it ends are judged.
TEST_F(StopSignals, OutputToAFileEndsAfterAWholeRecord) {
  TreeFixture out;
  out.addFile("list");
  const std::string list = out.path("list");
  for (const Command& c : commands()) {
    const std::vector<std::string> whole = recordKeys(runCli(c.args).out, c.form);
    for (const int signal : kSignals) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal));
      int judged = 0;
      for (int attempt = 0; attempt < 20 && judged < 2; ++attempt) {
        ::truncate(list.c_str(), 0);
        ProcessRun run = runCli(c.args, {.signal = signal, .signalAfter = 1, .outFile = list.c_str()});
        std::ifstream in(list, std::ios::binary);
        run.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (run.exitCode == 0 || recordKeys(run.out, c.form).size() == whole.size()) continue;
        ++judged;
        expectCutAfterARecord(run, signal, c, whole);
      }
      EXPECT_GT(judged, 0) << "every run ended before the signal came";
    }
  }
}

}  // namespace
}  // namespace ombrix
