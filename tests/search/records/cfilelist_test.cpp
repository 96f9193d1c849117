// SPDX-License-Identifier: MIT
// Adding records by path and finding them by their full path.
#include "records/filerecord.h"
#include "treefixture.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace ombrix {
namespace {

using test::TreeFixture;

// Runs in the tree's root as the current folder, for relative paths.
class FileListTest : public ::testing::Test {
 protected:
  // Relative cases in the tests depend on the chdir here. The old folder has to be read first,
  // because TearDown returns to it and the current folder belongs to the whole process, not to one
  // test.
  void SetUp() override {
    tree.create({"sub", "sub/inner"}, {"a.txt", "sub/b.txt", "sub/inner/c"});
    tree.addLink("sub/link", "inner");
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(tree.root().c_str()), 0);
  }
  // Runs before the fixture's members are destroyed, so the process has left the tree's root by
  // the time tree goes away.
  void TearDown() override { ASSERT_EQ(::chdir(saved), 0); }

  QString path(const char* relative) const { return tree.pathText(relative); }

  TreeFixture tree;
  char saved[4096];
};

TEST_F(FileListTest, AddKeysEachRecordByItsCleanFullPath) {
  struct Case {
    QString given;
    QString fullPath;
    QString fileName;
  };
  // Given and expected differ where Add has to tidy: "//sub///b.txt" after the root becomes
  // "/sub/b.txt", a trailing slash is dropped, and the relative "sub/inner/c" is resolved against
  // the folder set in SetUp. The root keeps its slash and serves as its own file name.
  const Case cases[] = {
      {path("a.txt"), path("a.txt"), "a.txt"},
      {tree.rootText() + "//sub///b.txt", path("sub/b.txt"), "b.txt"},
      {path("sub/"), path("sub"), "sub"},
      // The link itself, not the folder it leads to.
      {path("sub/link/"), path("sub/link"), "link"},
      {"sub/inner/c", path("sub/inner/c"), "c"},
      {"/", "/", "/"},
  };
  CFileList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.toStdString());
    auto record = list.Add(c.given);
    EXPECT_EQ(record->FullPath(), c.fullPath);
    EXPECT_EQ(record->FileName(), c.fileName);
    EXPECT_EQ(list.Item(c.fullPath), record);
  }
  // The expected full paths all differ, so no case replaces another and the count equals the
  // number of cases.
  EXPECT_EQ(list.Count(), int(std::size(cases)));
  EXPECT_TRUE(list.Item(path("sub/link"))->Attributes().contains(QStringLiteral("symbolic link to inner")));
}

TEST_F(FileListTest, AddOfAMissingEntryRaisesError53AndChangesNothing) {
  CFileList list;
  auto kept = list.Add(path("a.txt"));
  // The last path has an existing file's path before its null character, so an Add that cut the
  // text there would wrongly succeed. "a.txt/below" fails because a plain file stands where a
  // folder is needed.
  const QString missing[] = {
      path("missing.txt"), path("a.txt/below"), "missing-too", "", path("a.txt") + QChar(0) + "x",
  };
  for (const QString& given : missing) {
    SCOPED_TRACE(given.toStdString());
    try {
      list.Add(given);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), kFileNotFound);
      // Takes the text before the first null character, or the whole path if there is none, so one
      // check fits every case.
      EXPECT_TRUE(error.description().contains(given.section(QChar(0), 0, 0))) << error.what();
    }
    // Checked after each failure, so the trace names the path that disturbed the list.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(path("a.txt")), kept);
  }
}

TEST_F(FileListTest, ItemMatchesTheFullPathExactly) {
  CFileList list;
  auto record = list.Add(path("sub/b.txt"));
  // Item does not tidy its key as Add does: a doubled or trailing slash, a relative path or
  // another letter case finds nothing, even where Add would accept that spelling.
  const QString misses[] = {
      path("sub/B.txt"), path("sub/b.txt/"), path("sub//b.txt"), "sub/b.txt", path("sub"), path("sub/b.tx"), ""};
  for (const QString& key : misses) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(list.Item(key), nullptr);
  }
  EXPECT_EQ(list.Item(path("sub/b.txt")), record);
}

TEST_F(FileListTest, AddingAPathAgainReplacesItsRecord) {
  CFileList list;
  auto first = list.Add(path("a.txt"));
  // The relative spelling resolves to the same full path, so both calls share one key.
  auto second = list.Add("a.txt");
  EXPECT_NE(first, second);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(path("a.txt")), second);
  list.clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Item(path("a.txt")), nullptr);
}

// A stand-in record of another kind, as a host might insert.
class NamedOnly final : public CFileInfo {
 public:
  explicit NamedOnly(QString path) : m_path(std::move(path)) {}
  // Takes the part after the last slash: "/srv/data/other" gives "other".
  QString FileName() const override { return m_path.section(u'/', -1); }
  QString FullPath() const override { return m_path; }
  QString Attributes() const override { return {}; }
  QDateTime TimeCreated() const override { return {}; }
  QDateTime TimeLastAccessed() const override { return {}; }
  QDateTime TimeLastWritten() const override { return {}; }
  qint64 Size() const override { return 0; }
  QString FileType() const override { return {}; }
  QString Version1() const override { return {}; }
  QString Version2() const override { return {}; }
  QString Version3() const override { return {}; }
  QString Version4() const override { return {}; }
  std::shared_ptr<CExportList> ExportTable() const override { return CExportList::empty(); }

 private:
  QString m_path;
};

TEST(FileList, InsertedRecordsOfAnyKindAreFoundByFullPath) {
  CFileList list;
  // The bytes e9 and ff, as placed here and in the name below, are not valid UTF-8, so keys must
  // also hold for names that are not plain text.
  const QString folders[] = {"/", "/srv/data", decodeName("/srv/caf\xe9")};
  for (const QString& folder : folders) {
    auto made = makeFileRecord(folder, decodeName("n\xffme"));
    list.insert(made);
    EXPECT_EQ(list.Item(made->FullPath()), made);
  }
  auto other = std::make_shared<NamedOnly>("/srv/data/other");
  list.insert(other);
  EXPECT_EQ(list.Item("/srv/data/other"), other);
  // Both kinds meet under one key: the later replaces the earlier.
  auto same = makeFileRecord("/srv/data", "other");
  list.insert(same);
  EXPECT_EQ(list.Item("/srv/data/other"), same);
  // Three records from the loop plus the one key that other and same share.
  EXPECT_EQ(list.Count(), 4);
}

}  // namespace
}  // namespace ombrix
