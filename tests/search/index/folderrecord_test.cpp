// SPDX-License-Identifier: MIT
// A folder's record as the index keeps it: what goes in comes out, and bytes
// that are not a record written by the index are refused, never followed.
#include "index/folderrecord.h"

#include "index/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ombrix {
namespace {

// Equality takes in the inode, so a listing compares equal only if each number survives too. A
// regular file is given 0 here, because its entry in the record has no room for an inode.
struct Entry {
  std::string name;
  EntryKind kind;
  uint64_t inode;
  bool operator==(const Entry&) const = default;
};

// Seconds before the epoch and the largest valid nanosecond count, so that sign and range are both
// exercised.
const FolderStamps kStamps{Stamp{1'700'000'000, 123'456'789}, Stamp{-5, 999'999'999}};

std::string encode(const std::vector<Entry>& entries, const FolderStamps& stamps = kStamps) {
  // The writer appends to a string that already holds something; those bytes must stay, and are
  // cut off before the record is returned.
  std::string out = "prefix";
  FolderRecordWriter writer(out, stamps);
  for (const Entry& e : entries) writer.add(e.name, e.kind, e.inode);
  EXPECT_TRUE(writer.finish());
  EXPECT_EQ(out.substr(0, 6), "prefix");
  return out.substr(6);
}

// The entries of record, or nullopt when the reader refuses it.
std::optional<std::vector<Entry>> decode(std::string_view record, FolderStamps* stamps = nullptr) {
  FolderRecordReader reader;
  if (!reader.open(record)) return std::nullopt;
  // Filled only once open has accepted the header; a refused header leaves the caller's stamps as
  // they were.
  if (stamps) *stamps = reader.stamps();
  std::vector<Entry> entries;
  std::string_view name;
  EntryKind kind;
  uint64_t inode;
  while (reader.next(name, kind, inode)) entries.push_back(Entry{std::string(name), kind, inode});
  // next returns false both at the end and on a bad entry, so failed tells the two apart, and
  // atEnd catches bytes left after the last counted entry.
  if (reader.failed() || !reader.atEnd()) return std::nullopt;
  return entries;
}

TEST(FolderRecord, GivesBackWhatWasWritten) {
  // Names must ascend as unsigned bytes: \x01 comes first, \xff last, and file0002 before
  // file00021, which extends it.
  const std::vector<Entry> entries = {
      {"\x01odd", EntryKind::Regular, 0},
      {"Makefile", EntryKind::Regular, 0},
      {"file0001", EntryKind::Regular, 0},
      {"file0002", EntryKind::Link, 0},
      {"file00021", EntryKind::Folder, 0xFFFFFFFFFFFFFFFFull},
      {"file1", EntryKind::Other, 0},
      {"sub", EntryKind::Folder, 2},
      {std::string(255, 'x'), EntryKind::Regular, 0},
      {"\xff\xfe not utf-8", EntryKind::Folder, 1ull << 35},
  };
  FolderStamps stamps;
  EXPECT_EQ(decode(encode(entries), &stamps), entries);
  EXPECT_EQ(stamps, kStamps);
  // An empty folder is a valid record and gives an empty list, not nullopt.
  EXPECT_EQ(decode(encode({})), std::vector<Entry>{});
}

TEST(FolderRecord, NamesSharingTheirBeginningsTakeLittleRoom) {
  std::vector<Entry> entries;
  // Going from 000001 to 000002 shares 16 bytes, leaving three bytes of entry header and the five
  // of "2.jpg": 8 in all, under the limit of 10.
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-2024-%06d.jpg", i);
    entries.push_back(Entry{name, EntryKind::Regular, 0});
  }
  // 22 bytes a name; what changes from one to the next is about 5.
  EXPECT_LT(encode(entries).size(), size_t{10} * entries.size());
}

TEST(FolderRecord, WriterRefusesWhatIsNoListing) {
  const std::vector<std::vector<Entry>> cases = {
      {{"b", EntryKind::Regular, 0}, {"a", EntryKind::Regular, 0}},  // out of order
      {{"a", EntryKind::Regular, 0}, {"a", EntryKind::Folder, 1}},   // twice
      {{"a/b", EntryKind::Regular, 0}},
      {{"..", EntryKind::Folder, 1}},
      {{"", EntryKind::Regular, 0}},
      {{std::string(256, 'x'), EntryKind::Regular, 0}},
      {{std::string("a\0b", 3), EntryKind::Regular, 0}},
      {{"a", EntryKind::Unknown, 0}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string out = "kept";
    FolderRecordWriter writer(out, kStamps);
    // What add makes of an entry is not looked at here: a refusal must last until finish, which
    // also has to leave out as it was.
    for (const Entry& e : cases[i]) writer.add(e.name, e.kind, e.inode);
    EXPECT_FALSE(writer.finish()) << "case " << i;
    EXPECT_EQ(out, "kept") << "case " << i;
  }
}

// Bytes of a record with one changed; the reader must refuse each.
TEST(FolderRecord, ReaderRefusesMalformedRecords) {
  // An entry is the count of bytes shared with the name before, the count of its own, the kind, a
  // folder's inode, then its own bytes. So "abc" fills 28 to 33, and "abd" starts at 34 with 2
  // shared, 1 own, its inode at 37 and "d" as the last byte.
  const std::string good = encode({{"abc", EntryKind::Regular, 0}, {"abd", EntryKind::Folder, 300}});
  // Without this, a broken starting record would make each refusal below pass for the wrong
  // reason.
  ASSERT_TRUE(decode(good));
  // The header: 24 bytes of stamps, the count; then the first entry at 28.
  const auto with = [&](size_t at, const std::string& bytes) {
    std::string r = good;
    // replace stops at the end of the string but inserts all the new bytes, so a long patch near
    // the end lengthens the record.
    r.replace(at, bytes.size(), bytes);
    return r;
  };
  auto count = [&](uint32_t n) {
    std::string r = good;
    std::memcpy(r.data() + 24, &n, 4);
    return r;
  };
  struct Case {
    const char* what;
    std::string record;
  };
  // Each patch breaks one rule. The nanoseconds become 1,000,000,000, the first value out of
  // range; 2 shared and 254 own bytes make a name of 256; the ten-byte inode overwrites the final
  // "d", which is therefore added again.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"short of its header", good.substr(0, 27)},
      {"cut in an entry", good.substr(0, good.size() - 1)},
      {"a byte beyond its entries", good + "x"},
      {"more entries than it holds", count(3)},
      {"a count past anything", count(0xFFFFFFFF)},
      {"fewer entries than it holds", count(1)},
      {"nanoseconds past a second", with(8, std::string("\x00\xca\x9a\x3b", 4))},
      {"first name sharing bytes", with(28, std::string("\x01", 1))},
      {"name with nothing of its own", with(28 + 6, std::string("\x03\x00", 2))},
      {"name past 255 bytes", with(28 + 6, std::string("\x02\xfe", 2))},
      {"kind unknown", with(30, std::string("\x00", 1))},
      {"kind past the last", with(30, std::string("\x09", 1))},
      {"name holding a slash", with(31, "/")},
      {"name holding NUL", with(31, std::string("\0", 1))},
      {"second name before the first", with(good.size() - 1, "a")},
      {"second name the same as the first", with(good.size() - 1, "c")},
      {"inode longer than 64 bits",
       with(28 + 6 + 3, std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10)) + "d"},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode(c.record)) << c.what;
  // With a single one-letter name, the record's last byte is the whole name.
  const std::string dot = encode({{"a", EntryKind::Regular, 0}});
  EXPECT_FALSE(decode(dot.substr(0, dot.size() - 1) + ".")) << "a name '.'";
}

TEST(FolderRecord, ListingsAreKeptOnlyWhenTheirStampsHadSettled) {
  // The cases below count on a margin of two seconds: for a listing at 1000.5, both stamps must be
  // earlier than 998.5.
  setSettleMarginNanoseconds(-1);
  const Stamp listed{1000, 500'000'000};
  struct Case {
    Stamp mtime, ctime;
    bool settled;
  };
  const Case cases[] = {
      {{997, 0}, {998, 400'000'000}, true},   {{998, 499'999'999}, {998, 499'999'999}, true},
      {{998, 500'000'000}, {990, 0}, false},  // exactly the margin: a tick could still hide a change
      {{990, 0}, {1000, 500'000'000}, false}, {{990, 0}, {1001, 0}, false},  // from a clock set back since
      {{5000, 0}, {990, 0}, false},                                          // an mtime set into the future
  };
  for (const Case& c : cases)
    EXPECT_EQ(settledBefore(FolderStamps{c.mtime, c.ctime}, listed), c.settled)
        << c.mtime.seconds << "." << c.mtime.nanoseconds << " " << c.ctime.seconds << "." << c.ctime.nanoseconds;
  // Taking the margin from a time this close to INT64_MIN would overflow; the answer must still be
  // false.
  EXPECT_FALSE(settledBefore(FolderStamps{{INT64_MIN, 0}, {INT64_MIN, 0}}, Stamp{INT64_MIN + 1, 0}));
}

TEST(Checksum, IsCrc32cInPiecesOrWhole) {
  // The published check value of CRC-32C for these nine digits.
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  // The checksum of the first piece is passed on as the start for the second. The cuts include an
  // empty first piece, a last piece of one byte, and both sides of an eight-byte boundary.
  for (size_t cut : {0, 1, 7, 8, 9, 500, 999})
    EXPECT_EQ(crc32c(std::string_view(bytes).substr(cut), crc32c(std::string_view(bytes).substr(0, cut))),
              crc32c(bytes));
}

}  // namespace
}  // namespace ombrix
