// SPDX-License-Identifier: MIT
// A fuzz input that describes a large file: the bytes of its start, the
// bytes of one more stretch anywhere in it, and its length, which may be far
// beyond what an input can hold. The rest of the file reads as zeros, as
// the holes of a sparse file do.
//
// Layout: the file's start, then the stretch, then a 20-byte trailer: the
// file's length and the stretch's offset (little-endian, 64 bits each) and
// the length of the stretch (32 bits). A file of the system used as an
// input is then read nearly as it is.
#pragma once

#include "binary/filesource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace ombrix::fuzz {

class SparseInput final : public FileSource {
 public:
  // Lengths up to 1 TiB: past every 32-bit offset and size a file holds.
  static constexpr uint64_t kLargest = uint64_t{1} << 40;
  static constexpr size_t kTrailer = 20;

  SparseInput(const uint8_t* data, size_t size) {
    if (size < kTrailer) {
      m_head = {data, size};
      m_size = size;
      return;
    }
    const uint8_t* trailer = data + size - kTrailer;
    const size_t payload = size - kTrailer;
    const size_t stretch = std::min<size_t>(field(trailer + 16, 4), payload);
    m_head = {data, payload - stretch};
    m_size = std::max<uint64_t>(field(trailer, 8) % kLargest, m_head.size());
    m_stretchAt = field(trailer + 8, 8) % (m_size + 1);
    m_stretch = {data + m_head.size(), static_cast<size_t>(std::min<uint64_t>(stretch, m_size - m_stretchAt))};
  }

  uint64_t size() const override { return m_size; }

  ReadResult readAt(void* buffer, size_t length, uint64_t offset) override {
    if (offset >= m_size) return {};
    length = static_cast<size_t>(std::min<uint64_t>(length, m_size - offset));
    auto* out = static_cast<unsigned char*>(buffer);
    std::memset(out, 0, length);
    copy(out, length, offset, m_head, 0);
    copy(out, length, offset, m_stretch, m_stretchAt);
    return ReadResult{length};
  }

 private:
  static uint64_t field(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
  }
  // The part of bytes, placed at `at` in the file, that falls in the read.
  static void copy(unsigned char* out, size_t length, uint64_t offset, std::span<const uint8_t> bytes, uint64_t at) {
    const uint64_t begin = std::max(offset, at);
    const uint64_t end = std::min(offset + length, at + bytes.size());
    if (begin < end) std::memcpy(out + (begin - offset), bytes.data() + (begin - at), end - begin);
  }

  std::span<const uint8_t> m_head;
  std::span<const uint8_t> m_stretch;
  uint64_t m_stretchAt = 0;
  uint64_t m_size = 0;
};

}  // namespace ombrix::fuzz
