// SPDX-License-Identifier: MIT
#include "binary/peimage.h"

#include <algorithm>
#include <cstring>

namespace ombrix::pe {
namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;

}  // namespace

std::optional<uint64_t> signatureOffset(const Bytes& bytes) {
  if (bytes.size() < 0x40 || bytes.at(0)[0] != 'M' || bytes.at(0)[1] != 'Z') return std::nullopt;
  const uint64_t offset = *bytes.u32(0x3c);
  if (!bytes.fits(offset, 4) || std::memcmp(bytes.at(offset), "PE\0\0", 4) != 0) return std::nullopt;
  return offset;
}

bool Image::open() {
  const auto signature = signatureOffset(m_bytes);
  if (!signature) return false;
  const uint64_t coff = *signature + 4;
  const auto sectionCount = m_bytes.u16(coff + 2);
  const auto optionalSize = m_bytes.u16(coff + 16);
  if (!sectionCount || !optionalSize) return false;
  m_optionalHeader = coff + kCoffHeaderSize;
  m_optionalHeaderSize = *optionalSize;
  const auto magic = m_bytes.u16(m_optionalHeader);
  if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) return false;
  // PE32+ widens the image base and the four stack and heap sizes.
  const uint64_t countField = *magic == kPe32Magic ? 92 : 108;
  m_directories = countField + 4;
  if (m_optionalHeaderSize < m_directories) return false;
  const auto directoryCount = m_bytes.u32(m_optionalHeader + countField);
  const auto headersSize = m_bytes.u32(m_optionalHeader + 60);
  if (!directoryCount || !headersSize) return false;
  m_directoryCount = *directoryCount;
  m_headersSize = *headersSize;

  const uint64_t table = m_optionalHeader + m_optionalHeaderSize;
  for (uint64_t i = 0; i < *sectionCount; ++i) {
    const uint64_t entry = table + i * kSectionHeaderSize;
    if (!m_bytes.fits(entry, kSectionHeaderSize)) break;
    const uint32_t virtualSize = *m_bytes.u32(entry + 8);
    const uint32_t address = *m_bytes.u32(entry + 12);
    const uint32_t rawSize = *m_bytes.u32(entry + 16);
    const uint32_t rawOffset = *m_bytes.u32(entry + 20);
    // Raw data past the virtual size is only file-alignment padding, and
    // what lies past the end of the file is not there to read.
    uint64_t backed = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    backed = rawOffset < m_bytes.size() ? std::min<uint64_t>(backed, m_bytes.size() - rawOffset) : 0;
    if (backed > 0) m_sections.push_back({address, backed, rawOffset});
  }
  return true;
}

std::optional<DataDirectory> Image::directory(DirectoryIndex index) const {
  const uint64_t field = m_directories + uint64_t(index) * 8;
  if (index >= m_directoryCount || field + 8 > m_optionalHeaderSize) return std::nullopt;
  const auto address = m_bytes.u32(m_optionalHeader + field);
  const auto size = m_bytes.u32(m_optionalHeader + field + 4);
  if (!address || !size || *address == 0) return std::nullopt;
  return DataDirectory{*address, *size};
}

std::optional<Mapped> Image::map(uint64_t rva) const {
  for (const Section& s : m_sections) {
    if (rva >= s.address && rva - s.address < s.backed) {
      const uint64_t into = rva - s.address;
      return Mapped{s.offset + into, s.backed - into};
    }
  }
  // The loader maps the headers at address 0 as they are in the file.
  const uint64_t headers = std::min(m_headersSize, m_bytes.size());
  if (rva < headers) return Mapped{rva, headers - rva};
  return std::nullopt;
}

}  // namespace ombrix::pe
