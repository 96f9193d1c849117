// SPDX-License-Identifier: MIT
// The file of one filesystem's index: written whole or not at all, read
// only when it is the user's own and intact, and lookups that meet damage
// find nothing rather than something wrong.
#include "index/indexfile.h"

#include "index/checksum.h"
#include "index/folderrecord.h"
#include "treefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {
namespace {

using test::TreeFixture;

const FilesystemId kFs{0x801, 0x1234567890ABCDEFull, 0xEF53};
constexpr uint64_t kCredentials = 42;

// A record that can be told from any other inode's: the inode is its first stamp, and it has inode
// % 5 entries. Inode 7 gives Stamp{7, 1} with entry0 and entry1, inode 5 a record without entries.
// A lookup that returns a neighbour's record therefore fails the comparison.
std::string recordFor(uint64_t inode) {
  std::string out;
  FolderRecordWriter writer(out, FolderStamps{Stamp{static_cast<int64_t>(inode), 1}, Stamp{2, 3}});
  for (uint64_t i = 0; i < inode % 5; ++i) writer.add("entry" + std::to_string(i), EntryKind::Regular, 0);
  EXPECT_TRUE(writer.finish());
  return out;
}

class IndexFile : public ::testing::Test {
 protected:
  // Writer and reader get this descriptor and a bare file name, so every test works inside its own
  // fixture's folder.
  void SetUp() override { m_dir = UniqueFd(::open(m_tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

  // Writes records for inodes as "fs.index"; returns commit()'s result.
  int write(const std::vector<uint64_t>& inodes, const std::string& name = "fs.index") {
    // The two zeros are placeholders: a reader of the finished file finds the real number of
    // folders in its header.
    IndexFileWriter writer(m_dir.get(), IndexHeader{kFs, kCredentials, Stamp{5, 6}, 0, 0});
    for (uint64_t inode : inodes) writer.add(inode, recordFor(inode), static_cast<uint32_t>(inode % 5));
    return writer.commit(name);
  }

  // Opens the file anew at each call, so it sees what stands under the name now. Null means the
  // file was refused.
  std::unique_ptr<IndexFileReader> open(const std::string& name = "fs.index") {
    return IndexFileReader::open(m_dir.get(), name, kFs, kCredentials);
  }

  // The bytes of the file, to damage.
  std::string bytes(const std::string& name = "fs.index") {
    std::string out;
    FILE* f = std::fopen(m_tree.path(name).c_str(), "rb");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
  }
  // Puts a new file in the name's place instead of writing into the old one. The mode is set to
  // 0600 because open() refuses a file that group or others may read, and the test would then pass
  // for the wrong reason.
  void replaceWith(const std::string& content, const std::string& name = "fs.index") {
    const std::string temp = m_tree.path("replacement");
    FILE* f = std::fopen(temp.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    ::chmod(temp.c_str(), 0600);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::rename(temp.c_str(), m_tree.path(name).c_str()), 0);
  }

  // Lists hidden names too, so a temporary file left behind shows up. Sorted, as a folder's own
  // order is not defined.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(m_tree.root()))
      out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TreeFixture m_tree;
  UniqueFd m_dir;
};

// The fixed seed gives the same inodes on each run. Every third one is shifted by 40 bits and lies
// below 2^24, the others below 2^63, so small and huge numbers are mixed.
std::vector<uint64_t> someInodes(size_t count) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> inodes;
  for (size_t i = 0; i < count; ++i) inodes.push_back(random() >> (i % 3 == 0 ? 40 : 1));
  return inodes;
}

TEST_F(IndexFile, FindsEveryRecordAndNothingElse) {
  // Enough folders for several table blocks, and one inode at either end.
  std::vector<uint64_t> inodes = someInodes(1000);
  // Both ends of the range are ordinary keys: neither 0 nor UINT64_MAX may be taken to mean "no
  // inode".
  inodes.push_back(0);
  inodes.push_back(UINT64_MAX);
  ASSERT_EQ(write(inodes), 0);
  const auto reader = open();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header().folders, inodes.size());
  EXPECT_EQ(reader->header().time, (Stamp{5, 6}));
  IndexFileReader::Cursor cursor;
  std::string_view record;
  // Looked up in random order, so the cursor's cached block and window are
  // mostly of no use.
  for (uint64_t inode : inodes) {
    ASSERT_TRUE(reader->find(inode, cursor, record)) << inode;
    EXPECT_EQ(record, recordFor(inode));
  }
  // Each absent inode is right beside a present one: 1 after 0, UINT64_MAX - 1 before the last. A
  // search of the table that is off by one would find the neighbour.
  for (uint64_t absent : {uint64_t{1}, inodes[0] + 1, UINT64_MAX - 1})
    EXPECT_FALSE(reader->find(absent, cursor, record));
  std::vector<uint64_t> seen;
  EXPECT_TRUE(reader->forEach([&](uint64_t inode, std::string_view r) {
    EXPECT_EQ(r, recordFor(inode));
    seen.push_back(inode);
    return true;
  }));
  // The records were added unsorted, but forEach() must give them by rising inode, so the expected
  // list is sorted and the seen one is not.
  std::sort(inodes.begin(), inodes.end());
  EXPECT_EQ(seen, inodes);
  EXPECT_FALSE(reader->damaged());

  // An index without folders is still a valid file: it opens, and a lookup has to cope with a
  // table that has no entries.
  IndexFileWriter empty(m_dir.get(), IndexHeader{kFs, kCredentials, {}, 0, 0});
  ASSERT_EQ(empty.commit("empty.index"), 0);
  const auto none = open("empty.index");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->find(0, cursor, record));
}

TEST_F(IndexFile, KeepsTheFirstRecordOfAnInode) {
  IndexFileWriter writer(m_dir.get(), IndexHeader{kFs, kCredentials, {}, 0, 0});
  // The two records differ in stamps and in number of entries, so the comparison tells which one
  // was kept.
  writer.add(9, recordFor(1), 1);
  writer.add(9, recordFor(2), 2);
  ASSERT_EQ(writer.commit("fs.index"), 0);
  IndexFileReader::Cursor cursor;
  std::string_view record;
  ASSERT_TRUE(open()->find(9, cursor, record));
  EXPECT_EQ(record, recordFor(1));
}

TEST_F(IndexFile, IsTheUsersAloneAndWrittenWhole) {
  ASSERT_EQ(write({1, 2, 3}), 0);
  struct stat st;
  ASSERT_EQ(::stat(m_tree.path("fs.index").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file stays behind, whether the commit worked or not.
  EXPECT_EQ(names(), (std::vector<std::string>{"fs.index"}));
  // A file cannot be renamed over a folder, so the commit to this name fails and has to clean up
  // after itself.
  m_tree.addFolder("taken/full");
  EXPECT_NE(write({1}, "taken"), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"fs.index", "taken"}));
  // A writer dropped before its commit, as a failed update is, leaves none.
  { IndexFileWriter dropped(m_dir.get(), IndexHeader{}); }
  EXPECT_EQ(names(), (std::vector<std::string>{"fs.index", "taken"}));
}

TEST_F(IndexFile, AReaderKeepsTheFileItOpenedWhileANewOneReplacesIt) {
  ASSERT_EQ(write({1, 2}), 0);
  const auto before = open();
  // The commit puts a new file under the name and leaves the old one's bytes alone, which the open
  // reader still holds.
  ASSERT_EQ(write({3}), 0);
  IndexFileReader::Cursor cursor;
  std::string_view record;
  EXPECT_TRUE(before->find(1, cursor, record));
  EXPECT_FALSE(open()->find(1, cursor, record));
  EXPECT_TRUE(open()->find(3, cursor, record));
}

TEST_F(IndexFile, RefusesFilesThatAreNotTheUsersOwnIndex) {
  ASSERT_EQ(write({1}), 0);
  EXPECT_TRUE(open());
  // Each of these three calls changes a single value against the file's header, so each refusal
  // has one possible cause.
  EXPECT_FALSE(IndexFileReader::open(m_dir.get(), "fs.index", FilesystemId{1, kFs.fsid, kFs.type}, kCredentials))
      << "another device";
  EXPECT_FALSE(IndexFileReader::open(m_dir.get(), "fs.index", FilesystemId{kFs.device, 1, kFs.type}, kCredentials))
      << "another filesystem";
  EXPECT_FALSE(IndexFileReader::open(m_dir.get(), "fs.index", kFs, kCredentials + 1)) << "other credentials";

  const std::string path = m_tree.path("fs.index");
  // Any right for group or others is enough to refuse: 0640 lets the group read, 0604 everyone
  // else, 0660 lets the group write as well.
  for (mode_t mode : {0640, 0604, 0660}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_FALSE(open()) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // The mode is back at 0600, so only the link count of 2 can be the reason. The file opens again
  // once the second name is gone.
  ASSERT_EQ(::link(path.c_str(), m_tree.path("second").c_str()), 0);
  EXPECT_FALSE(open()) << "a second name";
  ASSERT_EQ(::unlink(m_tree.path("second").c_str()), 0);
  EXPECT_TRUE(open());

  // The link's target stays a file that would be accepted, so it is the link itself that is
  // refused. The owner check at the end uses real.index again.
  ASSERT_EQ(::rename(path.c_str(), m_tree.path("real.index").c_str()), 0);
  m_tree.addLink("fs.index", "real.index");
  EXPECT_FALSE(open()) << "a link";
  ASSERT_EQ(::unlink(path.c_str()), 0);
  m_tree.addFifo("fs.index");
  EXPECT_FALSE(open()) << "a FIFO, opened without waiting for a writer";
  ASSERT_EQ(::unlink(path.c_str()), 0);
  m_tree.addFolder("fs.index");
  EXPECT_FALSE(open()) << "a folder";

  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // Root could read this file whatever its owner, so the refusal comes from the comparison of
  // owners, not from a failed open.
  ASSERT_EQ(::chown(m_tree.path("real.index").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(open("real.index")) << "another user's file";
}

TEST_F(IndexFile, IgnoresAFileThatIsShortCorruptOrOfAnotherVersion) {
  ASSERT_EQ(write(someInodes(400)), 0);
  const std::string good = bytes();
  // 400 folders at up to 170 entries a block take three table blocks, and the offsets below count
  // on that.
  ASSERT_GT(good.size(), 128u + 3 * 4096);
  // The header, a table block, the fence: each damaged byte makes the
  // file unusable as a whole.
  const size_t fence = good.size() - size_t{3} * 8 - 4;
  // The fence is 8 bytes for each of the three blocks and a 4-byte checksum, 28 bytes at the end
  // of the file. In the header, byte 20 lies in the file size, 100 in the number of blocks and 127
  // in the checksum.
  for (size_t at : {size_t{0}, size_t{8}, size_t{20}, size_t{100}, size_t{127}, fence, good.size() - 1}) {
    std::string damaged = good;
    // Flipping a bit changes the byte whatever it held; writing a fixed value might not.
    damaged[at] ^= 0x20;
    replaceWith(damaged);
    EXPECT_FALSE(open()) << "byte " << at;
  }
  // Nothing at all, part of a header, a header with nothing after it, and a file that lacks only
  // its last byte.
  for (size_t size : {size_t{0}, size_t{100}, size_t{128}, good.size() - 1}) {
    replaceWith(good.substr(0, size));
    EXPECT_FALSE(open()) << "cut to " << size;
  }
  replaceWith(good + "x");
  EXPECT_FALSE(open()) << "a byte more";
}

TEST_F(IndexFile, ALookupThatMeetsDamageFindsNothingMore) {
  const std::vector<uint64_t> inodes = someInodes(400);
  ASSERT_EQ(write(inodes), 0);
  const std::string good = bytes();
  // Counted back from the end: 28 bytes of fence, then three blocks of 4096, so the table starts
  // 12,316 bytes before the end.
  const size_t tableStart = good.size() - size_t{3} * 8 - 4 - size_t{3} * 4096;
  struct Case {
    const char* what;
    size_t at;
  };
  // The first record starts right after the header; the middle table block
  // holds inodes neither first nor last.
  for (const Case c : {Case{"a record", 128 + 2}, Case{"a table block", tableStart + 4096 + 10}}) {
    std::string damaged = good;
    damaged[c.at] ^= 1;
    replaceWith(damaged);
    const auto reader = open();
    // Header and fence are intact, so the file opens. Records and table blocks are checked only
    // when a lookup reads them.
    ASSERT_TRUE(reader) << c.what;
    IndexFileReader::Cursor cursor;
    std::string_view record;
    size_t found = 0;
    for (uint64_t inode : inodes)
      if (reader->find(inode, cursor, record)) {
        // Damage may cost records but never change one: whatever is still found must be exactly
        // what was written.
        EXPECT_EQ(record, recordFor(inode)) << c.what;
        ++found;
      }
    EXPECT_TRUE(reader->damaged()) << c.what;
    EXPECT_LT(found, inodes.size()) << c.what;
    // The callback never asks to stop, so false can only come from the damage.
    EXPECT_FALSE(reader->forEach([](uint64_t, std::string_view) { return true; })) << c.what;
  }
}

TEST_F(IndexFile, ALookupInAFileCutShortUnderTheReaderFindsNothing) {
  const std::vector<uint64_t> inodes = someInodes(400);
  ASSERT_EQ(write(inodes), 0);
  const auto reader = open();
  ASSERT_TRUE(reader);
  // truncate() cuts the very file the reader has open, unlike replaceWith(), which would leave it
  // whole. The header and 72 bytes after it remain; the table is gone, so no inode can be looked
  // up.
  ASSERT_EQ(::truncate(m_tree.path("fs.index").c_str(), 200), 0);
  IndexFileReader::Cursor cursor;
  std::string_view record;
  for (uint64_t inode : inodes) EXPECT_FALSE(reader->find(inode, cursor, record));
  EXPECT_TRUE(reader->damaged());
}

// A file that claims far more than any index holds, sparse so that its
// size agrees: a table of millions of blocks, or one folder of 256 MiB.
// Refusing it must not cost what it claims.
TEST_F(IndexFile, RefusesClaimsBeyondAnyIndexWithoutAllocatingThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory, so the peak says nothing here";
#endif
  const auto put64 = [](std::string& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); };
  const auto put32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  // Builds a header that is consistent in itself, so that only the size of its claims can speak
  // against it. The fence is placed right after the blocks, and the checksum comes last because it
  // covers the 124 bytes before it.
  const auto header = [&](uint64_t size, uint64_t folders, uint64_t table, uint64_t blocks) {
    std::string h(128, '\0');
    std::memcpy(h.data(), "OMBRIXIX", 8);
    put32(h, 8, 1);
    put32(h, 12, 128);
    put64(h, 16, size);
    put64(h, 24, kFs.device);
    put64(h, 32, kFs.fsid);
    put64(h, 40, kFs.type);
    put64(h, 48, kCredentials);
    put64(h, 72, folders);
    put64(h, 88, table);
    put64(h, 96, blocks);
    put64(h, 104, table + blocks * 4096);
    put32(h, 124, crc32c(std::string_view(h.data(), 124)));
    return h;
  };
  // Doesn't truncate, so several calls build up one file. The gaps between the writes are holes,
  // which read as zeros and take no disk space.
  const auto writeAt = [&](const std::string& name, const std::string& bytes, uint64_t at) {
    const int fd = ::open(m_tree.path(name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  };
  // One folder whose record is 256 MiB and a byte.
  const uint64_t huge = (uint64_t{1} << 28) + 1, table = 128 + huge;
  // One table block with one entry: inode 5, its record at offset 128 and the record's length. The
  // last 8 bytes are the number of entries and the checksum of the 4092 bytes before it.
  std::string block(4096, '\0');
  put64(block, 0, 5);
  put64(block, 8, 128);
  put32(block, 16, static_cast<uint32_t>(huge));
  put32(block, 4096 - 8, 1);
  put32(block, 4096 - 4, crc32c(std::string_view(block.data(), 4092)));
  // The fence for that one block: inode 5, then the checksum of those 8 bytes.
  std::string fence(12, '\0');
  put64(fence, 0, 5);
  put32(fence, 8, crc32c(std::string_view(fence.data(), 8)));
  writeAt("record.index", header(table + 4096 + 12, 1, table, 1), 0);
  writeAt("record.index", block, table);
  writeAt("record.index", fence, table + 4096);
  // A table of 2^22 + 1 blocks: a fence of 32 MiB.
  const uint64_t blocks = (uint64_t{1} << 22) + 1;
  // With no records, the table starts right after the header. 4,194,305 blocks put the fence some
  // 16 GiB into the file.
  const uint64_t fenceAt = 128 + blocks * 4096;
  writeAt("table.index", header(fenceAt + blocks * 8 + 4, blocks * 170, 128, blocks), 0);
  // Only the last 4 bytes are written, which is enough to give the file the length its header
  // claims.
  writeAt("table.index", std::string(4, '\0'), fenceAt + blocks * 8);

  // ru_maxrss is a peak that never falls, so it shows memory even if it was given back. In a
  // child, the peaks of earlier tests don't hide the growth.
  const std::string out = test::runInChild([&] {
    struct rusage before, after;
    ::getrusage(RUSAGE_SELF, &before);
    const auto withRecord = open("record.index");
    IndexFileReader::Cursor cursor;
    std::string_view record;
    const bool found = withRecord && withRecord->find(5, cursor, record);
    const bool table = open("table.index") != nullptr;
    ::getrusage(RUSAGE_SELF, &after);
    // Linux counts ru_maxrss in KiB. The limit of 16 MB lies below both claims, 32 MiB of fence
    // and 256 MiB of record, so filling a buffer for either would exceed it.
    const long grownMb = (after.ru_maxrss - before.ru_maxrss) / 1024;
    return std::string(withRecord ? "record file opened, " : "record file refused, ") +
           (found ? "record found, " : "no record, ") + (table ? "table opened, " : "table refused, ") +
           (grownMb < 16 ? "within bounds" : "grew " + std::to_string(grownMb) + " MB");
  });
  EXPECT_EQ(out, "record file opened, no record, table refused, within bounds");
}

}  // namespace
}  // namespace ombrix
