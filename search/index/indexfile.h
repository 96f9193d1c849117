// SPDX-License-Identifier: MIT
// Inside the library: the file that holds the index of one filesystem, a
// record of each folder indexed (folderrecord.h) found by the folder's inode.
//
// Little-endian, in this order: a header of 128 bytes; the records; a table
// of 4096-byte blocks, each holding up to 170 slots {inode, offset, size,
// checksum of the record} in inode order, then its count of slots and its
// own checksum; the fence, the first inode of each table block, and its
// checksum. The header names the filesystem and the credentials the index
// was made with, and has a checksum of its own; so every byte that is used
// is checked before it is used.
//
// A reader copies what it needs with pread() into its own buffers and checks
// it there, so a file that changes or shrinks under it only makes lookups
// fail. Lookups read one table block and one record, through the caller's
// cursor. The fence, 8 bytes for every 170 folders, is read when the file
// is opened, the table's blocks as lookups need them, once each, and of
// the records no more than a page for each thread.
#pragma once

#include "index/folderrecord.h"
#include "records/uniquefd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// Which filesystem an index describes: its device number and what statfs()
// says of it (f_fsid, f_type).
struct FilesystemId {
  uint64_t device = 0;
  uint64_t fsid = 0;
  uint64_t type = 0;
  bool operator==(const FilesystemId&) const = default;
};

// What the header of an index file tells.
struct IndexHeader {
  FilesystemId filesystem;
  uint64_t credentials = 0;  // see credentialsFingerprint()
  Stamp time;                // when the walk that made it began
  uint64_t folders = 0;
  uint64_t entries = 0;
  // 0 for a filesystem's index; for the file of what searches listed anew
  // since, the identity() of the index it adds to.
  uint64_t base = 0;
};

// Where a folder's record is, as the table of an index file says.
struct IndexSlot {
  uint64_t inode;
  uint64_t offset;
  uint32_t size;
  uint32_t crc;  // of the record
};

// Writes an index file: a temporary file in the folder, which commit()
// fsyncs and renames over the final name, so that readers and a second
// writer only ever see a whole file. Records may come in any order; of two
// with the same inode the first added is kept.
class IndexFileWriter {
 public:
  // Creates the temporary file in the folder open as dirfd (which must
  // outlive the writer), mode 0600. error() tells whether that worked.
  IndexFileWriter(int dirfd, const IndexHeader& header);
  // Removes the temporary file unless it was committed.
  ~IndexFileWriter();
  IndexFileWriter(const IndexFileWriter&) = delete;
  IndexFileWriter& operator=(const IndexFileWriter&) = delete;

  // Adds a folder's record, which holds entries entries. Records larger
  // than 256 MiB (some ten million entries) are left out.
  void add(uint64_t inode, std::string_view record, uint32_t entries);

  // Writes the rest, flushes it to the disk and gives the file its name.
  // Returns 0, or the system's error number of the first thing that failed,
  // when the file is removed again.
  int commit(const std::string& name);

  // 0, or the error number of the first failure so far.
  int error() const { return m_error; }
  uint64_t folders() const { return m_slots.size(); }

 private:
  void write(std::string_view bytes);
  void flushBuffer();
  void fail(int error);

  int m_dirfd;
  UniqueFd m_fd;
  std::string m_tempName;
  bool m_committed = false;
  int m_error = 0;
  IndexHeader m_header;
  uint64_t m_offset;  // where the next byte goes
  std::string m_buffer;
  std::vector<IndexSlot> m_slots;
};

// Reads an index file. Thread-safe: lookups on any thread at once, each
// with a cursor of its own.
class IndexFileReader {
 public:
  // What a thread keeps from one lookup to the next: the page of records
  // around the last record it read.
  struct Cursor {
    const IndexFileReader* reader = nullptr;
    uint64_t windowOffset = 0;
    std::vector<char> window;
  };

  // Opens the index file name in the folder open as dirfd, if it is one this
  // process may use: a regular file (not a link, FIFO or device), owned by
  // the effective user, that nobody else may read or write, with one name,
  // of the size its header says, for filesystem and credentials. Null when
  // it is none of that.
  static std::unique_ptr<IndexFileReader> open(int dirfd, const std::string& name, const FilesystemId& filesystem,
                                               uint64_t credentials);

  // Reads the index in the file open as fd, whose owner and mode the caller
  // has checked; size is its size. Null when the header or the fence is
  // not that of an index.
  static std::unique_ptr<IndexFileReader> fromFile(UniqueFd fd, uint64_t size);

  const IndexHeader& header() const { return m_header; }
  // What tells this file from any other written: its size and its header's
  // checksum, which covers the time it was begun, to the nanosecond.
  uint64_t identity() const { return m_identity; }

  // Finds the record of the folder inode. record stays valid until the
  // cursor's next use. False when the index has none, or when what it
  // holds for it is damaged, which damaged() then tells.
  bool find(uint64_t inode, Cursor& cursor, std::string_view& record) const;

  // Whether a lookup met bytes whose checksum failed or that were not
  // there; no lookup finds anything afterwards.
  bool damaged() const { return m_damaged.load(std::memory_order_relaxed); }

  // Calls visit(inode, record) for every record in inode order, checked;
  // stops early (returning false) at damage or when visit returns false.
  template <typename Visit>
  bool forEach(Visit visit) const {
    Cursor cursor;
    for (uint64_t b = 0; b < m_fence.size(); ++b) {
      const char* table = loadBlock(b);
      if (!table) return markDamaged();
      for (uint32_t i = 0; i < blockCount(table); ++i) {
        std::string_view record;
        const IndexSlot slot = slotAt(table, i);
        if (!loadRecord(slot, cursor, record)) return false;
        if (!visit(slot.inode, record)) return false;
      }
    }
    return true;
  }

  ~IndexFileReader();
  IndexFileReader(const IndexFileReader&) = delete;
  IndexFileReader& operator=(const IndexFileReader&) = delete;

 private:
  explicit IndexFileReader(UniqueFd fd) : m_fd(std::move(fd)) {}
  // The table block, read and checked once and then shared by every
  // thread; null when it is damaged.
  const char* loadBlock(uint64_t block) const;
  bool loadRecord(const IndexSlot& slot, Cursor& cursor, std::string_view& record) const;
  static uint32_t blockCount(const char* table);
  static IndexSlot slotAt(const char* table, uint32_t i);
  bool markDamaged() const;

  UniqueFd m_fd;
  IndexHeader m_header;
  uint64_t m_tableOffset = 0;
  uint64_t m_identity = 0;
  std::vector<uint64_t> m_fence;
  // The table blocks read so far: the table is read as lookups need it,
  // at most once, and never the records beyond a page for each thread.
  std::unique_ptr<std::atomic<char*>[]> m_blocks;
  mutable std::atomic<bool> m_damaged{false};
};

}  // namespace ombrix
