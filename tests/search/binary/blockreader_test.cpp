// SPDX-License-Identifier: MIT
// Reading a file's bytes piecewise through the block cache.
#include "binary/blockreader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {
namespace {

constexpr uint64_t kBlock = uint64_t{1} << 16;

// A byte that differs from block to block and from place to place in one.
unsigned char byteAt(uint64_t offset) { return static_cast<unsigned char>(offset * 131 + (offset >> 16) * 7); }

std::vector<unsigned char> patterned(uint64_t size) {
  std::vector<unsigned char> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = byteAt(i);
  return bytes;
}

// The cache holds 256 blocks, so in a file of more than 16 MiB blocks share
// slots: each read must give the bytes of the block it asks for, also when
// its slot last held a shorter block (the file's last one) or a longer one.
// The sanitizer build catches a slot too small for the block put in it.
TEST(BlockReader, BlocksThatShareASlotEachReadTheirOwnBytes) {
  const uint64_t size = kBlock * 2 * 256 + 100;
  const std::vector<unsigned char> bytes = patterned(size);
  MemorySource source(bytes);
  struct Read {
    uint64_t offset;
    size_t length;
  };
  const std::vector<Read> reads = {
      {256 * kBlock, kBlock},          // block 256, in slot 0
      {0, kBlock},                     // block 0, in the same slot
      {size - 100, 100},               // the short last block, 512, there too
      {0, kBlock},                     // a whole block after it
      {256 * kBlock - 10, 20},         // across blocks 255 and 256 (slots 255 and 0)
      {size - 3 * kBlock - 5, 10},     // block 509, in the slot block 253 had
      {kBlock - 2, kBlock + 4},        // three blocks in one read
      {255 * kBlock, kBlock},          // block 255
      {511 * kBlock + 1, kBlock - 1},  // block 511, in the same slot
      {size - 1, 1},
  };
  // Forwards, and backwards from the short last block, so that a slot is
  // also first taken by the short block.
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "forwards");
    const BlockReader reader(source);
    for (size_t i = 0; i < reads.size(); ++i) {
      const Read& r = reads[backwards ? reads.size() - 1 - i : i];
      SCOPED_TRACE(r.offset);
      ASSERT_TRUE(reader.fits(r.offset, r.length));
      std::vector<unsigned char> got(r.length);
      reader.read(r.offset, got.data(), got.size());
      ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(r.offset)));
    }
  }
  const BlockReader reader(source);
  EXPECT_EQ(reader.u32(size - 4), uint32_t(byteAt(size - 4)) | uint32_t(byteAt(size - 3)) << 8 |
                                      uint32_t(byteAt(size - 2)) << 16 | uint32_t(byteAt(size - 1)) << 24);
  EXPECT_FALSE(reader.u32(size - 3));
  EXPECT_FALSE(reader.u16(size - 1));
}

// A text is found when its NUL is within both the bytes available and the
// limit; at exactly either it is found, one short of the NUL it is over the
// limit when more was available, else unterminated. The same within one
// block, across two and from the start of one.
TEST(BlockReader, TextLimitsHoldToTheByte) {
  const uint64_t straddling = kBlock - 3;  // "abcdef": three bytes in each block
  const uint64_t blockStart = 2 * kBlock;
  std::vector<unsigned char> bytes(3 * kBlock, 'z');
  const auto place = [&](uint64_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes[at + text.size()] = 0;
  };
  place(100, "hello");
  place(straddling, "abcdef");
  place(blockStart, "xyz");
  place(200, "");
  MemorySource source(bytes);
  const BlockReader reader(source);
  using Kind = BlockReader::Text::Kind;
  const struct {
    uint64_t offset, available, limit;
    Kind kind;
    const char* text;
    uint64_t scanned;
  } cases[] = {
      {100, 6, 6, Kind::Found, "hello", 6},
      {100, 1000, 6, Kind::Found, "hello", 6},
      {100, 6, 1000, Kind::Found, "hello", 6},
      {100, 1000, 5, Kind::OverLimit, "", 5},
      {100, 6, 5, Kind::OverLimit, "", 5},
      {100, 5, 5, Kind::Unterminated, "", 5},
      {100, 5, 1000, Kind::Unterminated, "", 5},
      {straddling, 7, 7, Kind::Found, "abcdef", 7},
      {straddling, 1000, 7, Kind::Found, "abcdef", 7},
      {straddling, 1000, 6, Kind::OverLimit, "", 6},
      {straddling, 6, 6, Kind::Unterminated, "", 6},
      {straddling, 6, 1000, Kind::Unterminated, "", 6},
      {straddling, 2, 1000, Kind::Unterminated, "", 2},
      {blockStart, 4, 4, Kind::Found, "xyz", 4},
      {blockStart, 4, 3, Kind::OverLimit, "", 3},
      {200, 1, 1, Kind::Found, "", 1},
      {200, 1, 0, Kind::OverLimit, "", 0},
      {200, 0, 0, Kind::Unterminated, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.available) + " " + std::to_string(c.limit));
    const BlockReader::Text text = reader.text(c.offset, c.available, c.limit);
    EXPECT_EQ(text.kind, c.kind);
    EXPECT_EQ(text.scanned, c.scanned);
    if (c.kind == Kind::Found) {
      EXPECT_EQ(text.bytes, c.text);
    }
  }
}

}  // namespace
}  // namespace ombrix
