// SPDX-License-Identifier: MIT
// Inside the library: one folder as the index keeps it, its change stamps
// and its entries.
#pragma once

#include "records/filerecord.h"

#include <cstdint>
#include <string>
#include <string_view>

struct statx;

namespace ombrix {

// A time as the filesystem stamps it, exactly.
struct Stamp {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  // clang-tidy 14 takes the defaulted comparison's literal 0 for a null pointer.
  auto operator<=>(const Stamp&) const = default;  // NOLINT(modernize-use-nullptr)
};

// What changes when a folder gains, loses or renames an entry (and when its
// owner, mode or other attributes change): its mtime and its ctime. What
// happens inside its subfolders or its files changes neither.
struct FolderStamps {
  Stamp mtime;
  Stamp ctime;
  bool operator==(const FolderStamps&) const = default;
};

// The stamps of a statx() that asked for STATX_MTIME and STATX_CTIME.
FolderStamps stampsOf(const struct statx& status);

// A change made after a folder was listed gets a stamp no older than the
// listing, but stamps come in ticks: the kernel's coarse clock, and the
// filesystem's granularity (a second on some). A change made within the
// tick of the listing may leave the stamps as they were, so a listing can
// be trusted later only when the stamps it saw were older than its own time
// by more than any tick. Listings whose stamps are newer are never kept.
bool settledBefore(const FolderStamps& stamps, Stamp listedAt);

// How much older than the listing the stamps must be: 2 s, more than the
// coarsest granularity of the filesystems indexed (1 s) and a clock tick.
int64_t settleMarginNanoseconds();

// For tests, which cannot wait seconds for every tree they make: sets the
// margin; a negative value restores the default.
void setSettleMarginNanoseconds(int64_t margin);

// The time now, as the filesystems' clock gives it.
Stamp stampNow();

// Writes the record of one folder: its stamps, then its entries, each added
// in the byte order of the names, without duplicates. A name is what a
// folder lists: 1 to 255 bytes, no '/' or NUL, neither "." nor "..".
class FolderRecordWriter {
 public:
  // Starts a record at the end of out, which it appends to until finish().
  FolderRecordWriter(std::string& out, const FolderStamps& stamps);

  // inode counts for folders only, for which the walk needs it. A name out
  // of order, repeated or not a name spoils the record.
  void add(std::string_view name, EntryKind kind, uint64_t inode);

  // Completes the record and returns true; or, when it was spoilt, takes it
  // off out again and returns false.
  bool finish();

 private:
  std::string& m_out;
  size_t m_start;
  uint32_t m_count = 0;
  bool m_valid = true;
  std::string m_previous;
};

// Reads a record written by FolderRecordWriter from bytes that may be
// anything: every length and count is checked against what the bytes hold,
// and each name must be a name as a folder lists it and come after the one
// before it in byte order.
class FolderRecordReader {
 public:
  // False when record is too short to hold the stamps and the count, or the
  // count is more than it could hold.
  bool open(std::string_view record);

  const FolderStamps& stamps() const { return m_stamps; }
  uint32_t count() const { return m_count; }

  // The next entry; false at the end, and also when the record is
  // malformed, which failed() then tells. name is valid until the next
  // call, and a NUL follows it in memory, as in a folder's listing.
  bool next(std::string_view& name, EntryKind& kind, uint64_t& inode);
  // Whether the record was malformed; at the end, also when it held bytes
  // beyond its last entry.
  bool failed() const { return m_failed; }
  bool atEnd() const { return m_read == m_count; }

 private:
  bool fail() {
    m_failed = true;
    return false;
  }

  std::string_view m_bytes;
  size_t m_pos = 0;
  FolderStamps m_stamps;
  uint32_t m_count = 0;
  uint32_t m_read = 0;
  bool m_failed = false;
  char m_name[256];
  size_t m_nameLength = 0;
};

// Whether a name is one a folder may list.
bool isEntryName(std::string_view name);

}  // namespace ombrix
