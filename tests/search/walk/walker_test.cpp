// SPDX-License-Identifier: MIT
#include "walk/walker.h"

#include "treefixture.h"
#include "walk/mounttable_testing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace ombrix {
namespace {

using test::TreeFixture;

// Writes down the walk as text: each folder, its matches, its lines.
class TextSink : public WalkSink {
 public:
  std::string text;
  bool folder(const FolderMatches& f) override {
    text += "S " + std::string(f.path) + "\n";
    for (size_t i = 0; i < f.count; ++i)
      text += "  " + std::string(f.names.substr(f.entries[i].offset, f.entries[i].length)) + "\n";
    text += f.lines;
    return true;
  }
  bool folderError(std::string_view path, const QString&, int error) override {
    text += "E " + std::string(path) + " " + std::to_string(error) + "\n";
    return true;
  }
  bool between() override { return true; }
};

std::string walk(const TreeFixture& tree, const NamePattern& pattern, unsigned helpers, size_t readAhead, bool lines) {
  WalkOptions options;
  options.pattern = &pattern;
  options.includeSubfolders = true;
  options.wantRecords = !lines;
  options.wantLines = lines;
  options.lineTerminator = '|';
  options.helpers = helpers;
  options.readAheadBytes = readAhead;
  TextSink sink;
  walkTree(UniqueFd(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), tree.root(), options, sink);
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
      const std::string inline_ = walk(tree, pattern, 0, size_t{64} << 20, lines);
      ASSERT_NE(inline_.find("Z.TXT"), std::string::npos);
      struct Config {
        unsigned helpers;
        size_t readAhead;
      };
      for (const Config c : {Config{1, size_t{64} << 20}, Config{4, size_t{64} << 20}, Config{4, 1}, Config{8, 4096}})
        EXPECT_EQ(walk(tree, pattern, c.helpers, c.readAhead, lines), inline_)
            << c.helpers << " helpers, " << c.readAhead << " bytes ahead, lines " << lines << ", mounted " << mounts;
    }
  setSystemMountTablePath(QString());
}

}  // namespace
}  // namespace ombrix
