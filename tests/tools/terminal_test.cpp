// SPDX-License-Identifier: MIT
// Names that would steer a terminal reach one only as '?', while files and
// pipes get their bytes, and JSON stays JSON.
#include "clitesting.h"
#include "treefixture.h"

#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ombrix {
namespace {

using test::ProcessRun;
using test::runCli;
using test::split;
using test::TreeFixture;
using Terminal = test::ProcessOptions::Terminal;

struct Name {
  std::string bytes;  // as the file system holds it
  std::string shown;  // on a terminal
  std::string json;   // the JSON string, quotes left off
};

// Each is the name of a file; each starts with its own character and a
// dash, so that they sort as bytes and as shown alike.
const std::vector<Name>& names() {
  static const std::vector<Name> table = {
      {"0-plain.txt", "0-plain.txt", "0-plain.txt"},
      // C0: retitling the window, clearing the screen, moving the cursor.
      {"a-title\x1b]0;owned\x07.txt", "a-title?]0;owned?.txt", R"(a-title\u001b]0;owned\u0007.txt)"},
      {"b-clear\x1b[2J.txt", "b-clear?[2J.txt", R"(b-clear\u001b[2J.txt)"},
      {"c-return\rfake.txt", "c-return?fake.txt", R"(c-return\rfake.txt)"},
      {"d-back\bspace\ttab\nline.txt", "d-back?space?tab?line.txt", R"(d-back\bspace\ttab\nline.txt)"},
      {"e-unit\x1f\x01.txt", "e-unit??.txt", R"(e-unit\u001f\u0001.txt)"},
      {"f-del\x7f.txt", "f-del?.txt", R"(f-del\u007f.txt)"},
      // C1, as characters and as raw bytes; the characters around them stay.
      {"g-csi\xc2\x9b"
       "31m.txt",
       "g-csi?31m.txt", R"(g-csi\u009b31m.txt)"},
      {"h-c1\xc2\x80\xc2\x9f\xc2\xa0.txt", "h-c1??\xc2\xa0.txt", "h-c1\\u0080\\u009f\xc2\xa0.txt"},
      {"i-raw\x9b"
       "31m.txt",
       "i-raw?31m.txt", R"(i-raw\udc9b31m.txt)"},
      // Bidirectional overrides and isolates, and their neighbours.
      {"j-rlo\xe2\x80\xae"
       "txt.exe",
       "j-rlo?txt.exe", R"(j-rlo\u202etxt.exe)"},
      {"k-lre\xe2\x80\xaa-pdf\xe2\x80\xac-lro\xe2\x80\xad", "k-lre?-pdf?-lro?", R"(k-lre\u202a-pdf\u202c-lro\u202d)"},
      {"l-lri\xe2\x81\xa6-pdi\xe2\x81\xa9", "l-lri?-pdi?", R"(l-lri\u2066-pdi\u2069)"},
      {"m-kept\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "m-kept\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "m-kept\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Bytes that are not UTF-8: one '?' each.
      {"n-caf\xe9.txt", "n-caf?.txt", R"(n-caf\udce9.txt)"},
      {"o-overlong\xc0\xaf", "o-overlong??", R"(o-overlong\udcc0\udcaf)"},
      {"p-surrogate\xed\xa0\x80", "p-surrogate???", R"(p-surrogate\udced\udca0\udc80)"},
      {"q-cut\xe2\x82"
       "A\xf0\x9f\x93",
       "q-cut??A???", R"(q-cut\udce2\udc82A\udcf0\udc9f\udc93)"},
      {"r-high\xf4\x90\x80\x80", "r-high????", R"(r-high\udcf4\udc90\udc80\udc80)"},
      {"r2-overlong\xe0\x9f\xbf\xf0\x8f\xbf\xbf", "r2-overlong???????",
       R"(r2-overlong\udce0\udc9f\udcbf\udcf0\udc8f\udcbf\udcbf)"},
      // Well-formed text is shown as it is.
      {"s-\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\x84 \xe6\x96\x87.txt", "s-\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\x84 \xe6\x96\x87.txt",
       "s-\xc3\xa9t\xc3\xa9 \xf0\x9f\x93\x84 \xe6\x96\x87.txt"},
      {R"(t-quote"back\slash)", R"(t-quote"back\slash)", R"(t-quote\"back\\slash)"},
  };
  return table;
}

class NamesOnTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const Name& name : names()) m_tree.addFile(name.bytes, "x");
  }

  std::vector<std::string> expected(std::string Name::*form) const {
    std::vector<std::string> paths;
    for (const Name& name : names()) paths.push_back(m_tree.root() + "/" + name.*form);
    return paths;
  }

  TreeFixture m_tree;
};

TEST_F(NamesOnTerminals, FindShowsThemOnATerminalAndGivesTheirBytesElsewhere) {
  const ProcessRun lines = runCli({"find", "*", m_tree.root()}, {.terminal = Terminal::Output});
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(split(lines.out, '\n'), expected(&Name::shown));
  const ProcessRun nul = runCli({"find", "-0", "*", m_tree.root()}, {.terminal = Terminal::Output});
  EXPECT_EQ(split(nul.out, '\0'), expected(&Name::shown));
  const ProcessRun pipe = runCli({"find", "-0", "*", m_tree.root()});
  EXPECT_EQ(split(pipe.out, '\0'), expected(&Name::bytes));
  TreeFixture elsewhere;
  elsewhere.addFile("list");
  const std::string list = elsewhere.path("list");
  ASSERT_EQ(runCli({"find", "*", m_tree.root()}, {.outFile = list.c_str()}).exitCode, 0);
  std::ifstream in(list, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string bytes;
  for (const std::string& path : expected(&Name::bytes)) bytes += path + "\n";
  EXPECT_EQ(written, bytes);
}

TEST_F(NamesOnTerminals, InfoTextShowsThemOnATerminal) {
  for (const Name& name : names()) {
    SCOPED_TRACE(name.shown);
    const ProcessRun run = runCli({"info", m_tree.path(name.bytes)}, {.terminal = Terminal::Output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = split(run.out, '\n');
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], "FileName:         " + name.shown);
    EXPECT_EQ(lines[1], "FullPath:         " + m_tree.root() + "/" + name.shown);
  }
}

// Every control character is escaped, so that each line is JSON to any
// parser and safe to show; the name itself comes back exactly.
TEST_F(NamesOnTerminals, JsonEscapesThemEverywhere) {
  std::vector<std::string> info = {"info", "--json"};
  for (const Name& name : names()) info.push_back(m_tree.path(name.bytes));
  for (const Terminal terminal : {Terminal::None, Terminal::Output})
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"find", "--json", "*", m_tree.root()}, info}) {
      SCOPED_TRACE(args[0] + (terminal == Terminal::None ? " to a pipe" : " to a terminal"));
      const ProcessRun found = runCli(args, {.terminal = terminal});
      ASSERT_EQ(found.exitCode, 0) << found.err;
      const std::vector<std::string> lines = split(found.out, '\n');
      ASSERT_EQ(lines.size(), names().size()) << found.out;
      for (size_t i = 0; i < lines.size(); ++i) {
        const Name& name = names()[i];
        SCOPED_TRACE(name.shown);
        const std::string& line = lines[i];
        EXPECT_EQ(line.rfind("{\"FileName\":\"" + name.json + "\",\"FullPath\":\"", 0), 0u) << line;
        EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
                  0)
            << line;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(encodeName(o["FileName"].toString()).toStdString(), name.bytes);
      }
    }
}

// "ombrix: PATH: REASON" names a path as the listing would: shown on a
// terminal, its bytes in a pipe.
TEST_F(NamesOnTerminals, MessagesShowThemOnATerminal) {
  for (const Name& name : names()) {
    SCOPED_TRACE(name.shown);
    const std::string missing = m_tree.path(name.bytes) + "-missing";
    const std::string reason = "-missing: No such file or directory\n";
    const ProcessRun terminal = runCli({"info", missing}, {.terminal = Terminal::Errors});
    EXPECT_EQ(terminal.err, "ombrix: " + m_tree.path(name.shown).append(reason));
    EXPECT_EQ(terminal.exitCode, 1);
    const ProcessRun pipe = runCli({"find", "*", missing}, {.terminal = Terminal::Output});
    EXPECT_EQ(pipe.err, "ombrix: " + m_tree.path(name.bytes).append(reason));
    EXPECT_EQ(pipe.exitCode, 1);
  }
  // A usage error quotes what was typed.
  const ProcessRun usage = runCli({"find", "--\x1b[2J"}, {.terminal = Terminal::Errors});
  EXPECT_EQ(usage.err, "ombrix: unknown option '--?[2J'\nTry 'ombrix --help'.\n");
}

}  // namespace
}  // namespace ombrix
