// SPDX-License-Identifier: MIT
// PE32+ images made to measure for the tests and benchmarks of the PE
// reader: a section table, an export directory and whatever bytes a case
// puts where it wants them. An image can be far larger than what it writes,
// as a sparse file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ombrix::testing {

struct PeSection {
  uint32_t address;
  uint32_t virtualSize;
  uint32_t rawOffset;
  uint32_t rawSize;
};

class PeBuilder {
 public:
  static constexpr uint64_t kSignature = 0x80;
  static constexpr uint64_t kOptionalHeader = kSignature + 24;
  static constexpr uint64_t kOptionalHeaderSize = 240;
  static constexpr uint64_t kSectionTable = kOptionalHeader + kOptionalHeaderSize;

  explicit PeBuilder(uint32_t headersSize = 0x400) : m_headersSize(headersSize) {}

  void addSection(const PeSection& section) { m_sections.push_back(section); }
  void setExportDirectory(uint32_t address, uint32_t size) { m_export = {address, size}; }

  // Bytes at a file offset; later writes win where they overlap.
  void put(uint64_t offset, std::string_view bytes) { m_writes.emplace_back(offset, std::string(bytes)); }
  void put32(uint64_t offset, uint32_t value) { put(offset, field32(value)); }
  // An export directory at a file offset: its name count and the address
  // of its name pointer table, the only fields the reader needs.
  void putExportDirectory(uint64_t offset, uint32_t nameCount, uint32_t pointerTable) {
    put(offset, std::string(40, '\0'));
    put32(offset + 24, nameCount);
    put32(offset + 32, pointerTable);
  }

  // The image as bytes, at least size long.
  std::vector<unsigned char> bytes(uint64_t size = 0) const {
    std::vector<unsigned char> image(std::max<uint64_t>(size, end()), 0);
    for (const auto& [offset, data] : writes())
      std::copy(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    return image;
  }
  // Writes the image to the empty file open on fd and makes the file size
  // bytes long, the rest a hole. False when a write fails.
  bool writeTo(int fd, uint64_t size) const {
    for (const auto& [offset, data] : writes()) {
      if (pwrite(fd, data.data(), data.size(), off_t(offset)) != ssize_t(data.size())) return false;
    }
    return ftruncate(fd, off_t(std::max(size, end()))) == 0;
  }

 private:
  static std::string field32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = char(value >> (8 * i));
    return bytes;
  }
  static std::string field16(uint16_t value) { return {char(value & 0xff), char(value >> 8)}; }

  // The headers first, then the case's own writes over them.
  std::vector<std::pair<uint64_t, std::string>> writes() const {
    std::string headers(kSectionTable + 40 * m_sections.size(), '\0');
    auto set = [&](uint64_t at, const std::string& bytes) { headers.replace(at, bytes.size(), bytes); };
    set(0, "MZ");
    set(0x3c, field32(kSignature));
    set(kSignature, std::string("PE\0\0", 4));
    set(kSignature + 4, field16(0x8664));
    set(kSignature + 6, field16(uint16_t(m_sections.size())));
    set(kSignature + 20, field16(kOptionalHeaderSize));
    set(kOptionalHeader, field16(0x20b));
    set(kOptionalHeader + 60, field32(m_headersSize));
    set(kOptionalHeader + 108, field32(16));
    set(kOptionalHeader + 112, field32(m_export.first));
    set(kOptionalHeader + 116, field32(m_export.second));
    for (size_t i = 0; i < m_sections.size(); ++i) {
      const uint64_t entry = kSectionTable + 40 * i;
      const PeSection& s = m_sections[i];
      set(entry, ".s");
      set(entry + 8, field32(s.virtualSize));
      set(entry + 12, field32(s.address));
      set(entry + 16, field32(s.rawSize));
      set(entry + 20, field32(s.rawOffset));
    }
    std::vector<std::pair<uint64_t, std::string>> all{{0, headers}};
    all.insert(all.end(), m_writes.begin(), m_writes.end());
    return all;
  }
  uint64_t end() const {
    uint64_t last = kSectionTable + 40 * m_sections.size();
    for (const auto& [offset, data] : m_writes) last = std::max<uint64_t>(last, offset + data.size());
    return last;
  }

  uint32_t m_headersSize;
  std::vector<PeSection> m_sections;
  std::pair<uint32_t, uint32_t> m_export{0, 0};
  std::vector<std::pair<uint64_t, std::string>> m_writes;
};

}  // namespace ombrix::testing
