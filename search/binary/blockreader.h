// SPDX-License-Identifier: MIT
// Inside the library: a file's bytes read piecewise, through a small cache,
// with every access checked against the size the file had when opened.
#pragma once

#include "binary/filesource.h"

#include <ombrix/error.h>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// Thrown by BlockReader when the file no longer holds bytes it held when it
// was opened (someone cut it short) or cannot be read at all. `error` is
// what an entry past that point raises; `problem` says why, for people.
struct ReadFailure {
  Error error;
  QString problem;

  // The file ends at byte `end`, before what it held when it was opened.
  static ReadFailure cutShort(uint64_t end);
  // A read failed with errno `error`.
  static ReadFailure failed(int error);
};

// The little-endian 32-bit value at p.
inline uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class BlockReader {
 public:
  explicit BlockReader(FileSource& source) : m_source(source), m_size(source.size()) {}
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  uint64_t size() const { return m_size; }
  bool fits(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

  // Copies the length bytes at offset, which must fit. Throws ReadFailure.
  void read(uint64_t offset, void* out, size_t length) const;
  // The same for bytes read once, such as a table read a batch at a time:
  // straight from the file, past the cache, so that no block is read for
  // them and they are copied once.
  void readOnce(uint64_t offset, void* out, size_t length) const;

  // Little-endian fields; nullopt where one would run past the end.
  std::optional<uint16_t> u16(uint64_t offset) const;
  std::optional<uint32_t> u32(uint64_t offset) const;

  // A NUL-terminated text at offset that must end within `available` bytes
  // (which must fit). At most `limit` bytes are looked at.
  struct Text {
    enum Kind { Found, Unterminated, OverLimit } kind;
    std::string_view bytes;  // without the NUL; valid until the next call
    uint64_t scanned;        // bytes looked at, the NUL included
  };
  Text text(uint64_t offset, uint64_t available, uint64_t limit) const;

  // Reads the length bytes at offset at once, when they fit and are no
  // more than kMaxRange, and serves later reads within them from there:
  // for a table that is read all over, such as the names of a symbol
  // table, which costs its own bytes then rather than the blocks around
  // them. A range that cannot be read whole is not kept, and reads within
  // it go to the blocks as before.
  void keepRange(uint64_t offset, uint64_t length) const;

  // Whether the NUL-terminated text at offset, which must end within the
  // `available` bytes from there (which must fit), is expected. Looks at
  // expected.size() + 1 bytes at most.
  bool holdsText(uint64_t offset, uint64_t available, std::string_view expected) const;

 private:
  // Direct-mapped: a block's slot is its index modulo the slot count. The
  // cache holds at most kSlots blocks, allocated as they are first used.
  static constexpr unsigned kBlockBits = 16;
  static constexpr uint64_t kBlockSize = uint64_t{1} << kBlockBits;
  static constexpr size_t kSlots = 256;
  // Blocks go back to a small store of the thread's own when a reader is
  // done: a search reads thousands of files one after the other, and
  // memory given back to the system and taken again costs more than
  // reading the blocks.
  struct BlockRelease {
    void operator()(unsigned char* block) const;
  };
  struct Slot {
    uint64_t index = ~uint64_t{0};
    size_t length = 0;
    std::unique_ptr<unsigned char[], BlockRelease> data;  // kBlockSize bytes
  };
  // The cached block `index`, whole (up to the end of the file).
  const Slot& block(uint64_t index) const;

  static constexpr uint64_t kMaxRange = uint64_t{4} << 20;
  // The bytes [offset, offset + length) when keepRange() holds them all.
  const unsigned char* inRange(uint64_t offset, uint64_t length) const {
    return offset >= m_rangeOffset && length <= m_rangeLength && offset - m_rangeOffset <= m_rangeLength - length
               ? m_range.get() + (offset - m_rangeOffset)
               : nullptr;
  }

  FileSource& m_source;
  uint64_t m_size;
  mutable std::array<Slot, kSlots> m_slots;
  mutable std::string m_scratch;
  // The range kept, in a buffer of m_rangeCapacity bytes that each thread
  // keeps from one reader to the next, as it does blocks.
  mutable std::unique_ptr<unsigned char[]> m_range;
  mutable size_t m_rangeCapacity = 0;
  mutable uint64_t m_rangeOffset = 0;
  mutable uint64_t m_rangeLength = 0;
};

}  // namespace ombrix
