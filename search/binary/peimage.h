// SPDX-License-Identifier: MIT
// Inside the library: the headers and address map of a PE image, read with
// every access checked against the bytes of the file.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ombrix::pe {

// The bytes of a file with little-endian reads that fail, as nullopt, where
// a field would run past the end. Offsets are 64-bit: every value a PE file
// holds is at most 32 bits wide, so a sum of two of them cannot wrap, and a
// file of 4 GiB or more is addressed as it is.
class Bytes {
 public:
  explicit Bytes(std::span<const unsigned char> data) : m_data(data) {}

  uint64_t size() const { return m_data.size(); }
  bool fits(uint64_t offset, uint64_t length) const { return offset <= size() && length <= size() - offset; }
  // Only for an offset that fits.
  const unsigned char* at(uint64_t offset) const { return m_data.data() + offset; }

  std::optional<uint16_t> u16(uint64_t offset) const {
    if (!fits(offset, 2)) return std::nullopt;
    const unsigned char* p = at(offset);
    return uint16_t(p[0] | p[1] << 8);
  }
  std::optional<uint32_t> u32(uint64_t offset) const {
    if (!fits(offset, 4)) return std::nullopt;
    const unsigned char* p = at(offset);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

 private:
  std::span<const unsigned char> m_data;
};

// The file bytes an address maps to: from offset on, `available` bytes
// (at least one) belong to the same section, or to the headers, and are in
// the file.
struct Mapped {
  uint64_t offset = 0;
  uint64_t available = 0;
};

struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

enum DirectoryIndex : uint32_t { kExportDirectory = 0, kResourceDirectory = 2 };

// The offset of the "PE\0\0" signature that the MZ header points at.
std::optional<uint64_t> signatureOffset(const Bytes& bytes);

class Image {
 public:
  explicit Image(std::span<const unsigned char> data) : m_bytes(data) {}

  // Reads the headers and section table of a PE32 or PE32+ image; false
  // when they are unusable. A section table cut short by the end of the
  // file keeps the sections that are complete.
  bool open();

  const Bytes& bytes() const { return m_bytes; }
  // A data directory the optional header has, with a nonzero address.
  std::optional<DataDirectory> directory(DirectoryIndex index) const;
  // Where a relative virtual address is in the file, through the section
  // table (first section that holds it) or else the headers.
  std::optional<Mapped> map(uint64_t rva) const;

 private:
  struct Section {
    uint64_t address;
    uint64_t backed;  // bytes of the section the file holds
    uint64_t offset;
  };

  Bytes m_bytes;
  uint64_t m_optionalHeader = 0;
  uint64_t m_optionalHeaderSize = 0;
  uint64_t m_directories = 0;  // offset of the data directories in the optional header
  uint32_t m_directoryCount = 0;
  uint64_t m_headersSize = 0;
  std::vector<Section> m_sections;
};

}  // namespace ombrix::pe
