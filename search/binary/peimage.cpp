// SPDX-License-Identifier: MIT
#include "binary/peimage.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <map>

namespace ombrix::pe {
namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint64_t kCoffHeaderSize = 20;
constexpr uint64_t kSectionHeaderSize = 40;

}  // namespace

// The size check covers bytes 0 to 0x3f, so the reads at 0 and at 0x3c to 0x3f cannot come back
// empty. The offset read there can be any 32-bit value, so the read through it is tested first.
std::optional<uint64_t> signatureOffset(const BlockReader& bytes) {
  if (bytes.size() < 0x40 || *bytes.u16(0) != ('M' | 'Z' << 8)) return std::nullopt;
  const uint64_t offset = *bytes.u32(0x3c);
  const auto signature = bytes.u32(offset);
  if (!signature || *signature != ('P' | 'E' << 8)) return std::nullopt;
  return offset;
}

bool Image::open() {
  const auto signature = signatureOffset(m_bytes);
  if (!signature) {
    m_problem = QCoreApplication::translate("Ombrix", "The file has no PE signature");
    return false;
  }
  // The signature takes 4 bytes, and the 20-byte COFF header follows it; every later offset is
  // counted from here.
  const uint64_t coff = *signature + 4;
  const auto sectionCount = m_bytes.u16(coff + 2);
  const auto optionalSize = m_bytes.u16(coff + 16);
  m_optionalHeader = coff + kCoffHeaderSize;
  const auto magic = m_bytes.u16(m_optionalHeader);
  if (!sectionCount || !optionalSize || !magic) {
    m_problem = QCoreApplication::translate("Ombrix", "The PE headers run past the end of the file");
    return false;
  }
  m_optionalHeaderSize = *optionalSize;
  if (*magic != kPe32Magic && *magic != kPe32PlusMagic) {
    //: %1 is hexadecimal digits.
    m_problem = QCoreApplication::translate("Ombrix", "The PE optional header has the unknown magic number 0x%1")
                    .arg(*magic, 0, 16);
    return false;
  }
  // PE32+ widens the image base and the four stack and heap sizes.
  const uint64_t countField = *magic == kPe32Magic ? 92 : 108;
  // The directories follow their count field, at 96 in PE32 and 112 in PE32+. A shorter optional
  // header would leave even the count outside it.
  m_directories = countField + 4;
  if (m_optionalHeaderSize < m_directories) {
    m_problem =
        QCoreApplication::translate("Ombrix", "The PE optional header is too short to hold its data directories");
    return false;
  }
  const auto directoryCount = m_bytes.u32(m_optionalHeader + countField);
  // Offset 60 serves both formats: PE32+ widens the image base by 4 bytes but drops the 4-byte
  // field before it.
  const auto headersSize = m_bytes.u32(m_optionalHeader + 60);
  if (!directoryCount || !headersSize) {
    m_problem = QCoreApplication::translate("Ombrix", "The PE optional header runs past the end of the file");
    return false;
  }
  m_directoryCount = *directoryCount;
  m_headersSize = *headersSize;
  // The section table starts where the declared size of the optional header ends, not after a
  // fixed length. buildPieces() needs the sections already read.
  readSections(m_optionalHeader + m_optionalHeaderSize, *sectionCount);
  buildPieces();
  return true;
}

void Image::readSections(uint64_t table, uint64_t count) {
  // Only the complete entries the file holds; read a batch at a time.
  if (table > m_bytes.size()) return;
  // With 100 bytes left, two entries of 40 are read, whatever the header claims. The check above
  // keeps the subtraction from wrapping.
  count = std::min(count, (m_bytes.size() - table) / kSectionHeaderSize);
  m_sections.reserve(count);
  unsigned char batch[256 * kSectionHeaderSize];
  for (uint64_t first = 0; first < count; first += 256) {
    const uint64_t n = std::min<uint64_t>(256, count - first);
    m_bytes.read(table + first * kSectionHeaderSize, batch, n * kSectionHeaderSize);
    for (uint64_t i = 0; i < n; ++i) {
      const unsigned char* entry = batch + i * kSectionHeaderSize;
      const uint32_t virtualSize = le32(entry + 8);
      const uint32_t address = le32(entry + 12);
      const uint32_t rawSize = le32(entry + 16);
      const uint32_t rawOffset = le32(entry + 20);
      // Raw data past the virtual size is only file-alignment padding, and
      // what lies past the end of the file is not there to read.
      uint64_t backed = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
      // For example, virtual size 0x1800, raw size 0x2000 and raw offset 0x400 in a file of 0x1000
      // bytes give 0x1800, then 0xc00.
      backed = rawOffset < m_bytes.size() ? std::min<uint64_t>(backed, m_bytes.size() - rawOffset) : 0;
      // Sections with no bytes in the file are dropped, so an index in m_sections is not a row of
      // the section table, and map() has at least one byte to offer.
      if (backed > 0) m_sections.push_back({address, backed, rawOffset});
    }
  }
}

// Example: a section at 0x1000 to 0x3000 and a later one at 0x2000 to 0x5000 give the pieces
// 0x1000 to 0x3000 and 0x3000 to 0x5000, and one merged range, 0x1000 to 0x5000.
void Image::buildPieces() {
  // Sections in table order, each taking what no earlier one holds. The
  // union of what is taken so far is kept merged, so each stretch of it is
  // stepped over once, however the sections overlap.
  std::map<uint64_t, uint64_t> taken;  // start -> end
  for (size_t index = 0; index < m_sections.size(); ++index) {
    const Section& s = m_sections[index];
    const uint64_t end = s.address + s.backed;
    uint64_t cursor = s.address;
    uint64_t mergedStart = s.address;
    uint64_t mergedEnd = end;
    auto it = taken.upper_bound(cursor);
    // The range that starts at or before cursor matters only if it reaches past it; one that ends
    // exactly there takes nothing from this section.
    if (it != taken.begin() && std::prev(it)->second > cursor) --it;
    while (cursor < end) {
      // Nothing taken is left before end, so the rest is this section's. If a taken range reaches
      // end instead, the loop stops without a piece.
      if (it == taken.end() || it->first >= end) {
        m_pieces.push_back({cursor, end, index});
        break;
      }
      if (it->first > cursor) m_pieces.push_back({cursor, it->first, index});
      cursor = std::max(cursor, it->second);
      mergedStart = std::min(mergedStart, it->first);
      mergedEnd = std::max(mergedEnd, it->second);
      it = taken.erase(it);
    }
    taken[mergedStart] = mergedEnd;
  }
  std::sort(m_pieces.begin(), m_pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  m_starts.reserve(m_pieces.size());
  // Filled after the sort, because map() uses a position in m_starts as an index into m_pieces.
  for (const Piece& p : m_pieces) m_starts.push_back(p.start);
}

std::optional<DataDirectory> Image::directory(DirectoryIndex index) const {
  const uint64_t field = m_directories + uint64_t(index) * 8;
  // The entry must be within both the declared count and the optional header: index 2 in PE32 lies
  // at 112 and needs a header of 120 bytes.
  if (index >= m_directoryCount || field + 8 > m_optionalHeaderSize) return std::nullopt;
  const auto address = m_bytes.u32(m_optionalHeader + field);
  const auto size = m_bytes.u32(m_optionalHeader + field + 4);
  if (!address || !size || *address == 0) return std::nullopt;
  return DataDirectory{*address, *size};
}

std::optional<Mapped> Image::map(uint64_t rva) const {
  // Counts the pieces that start at or below rva; the last of them is the only one that can hold
  // it.
  const size_t after = size_t(std::upper_bound(m_starts.begin(), m_starts.end(), rva) - m_starts.begin());
  if (after > 0 && rva < m_pieces[after - 1].end) {
    const Section& s = m_sections[m_pieces[after - 1].section];
    const uint64_t into = rva - s.address;
    // The length runs to the end of the section's bytes, even where the piece ends sooner. With
    // address 0x2000, offset 0x800 and 0x600 bytes backed, 0x2100 maps to 0x900 with 0x500
    // available.
    return Mapped{s.offset + into, s.backed - into};
  }
  // The loader maps the headers at address 0 as they are in the file.
  const uint64_t headers = std::min(m_headersSize, m_bytes.size());
  if (rva < headers) return Mapped{rva, headers - rva};
  return std::nullopt;
}

}  // namespace ombrix::pe
