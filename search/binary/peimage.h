// SPDX-License-Identifier: MIT
// Inside the library: the headers and address map of a PE image, read with
// every access checked against the bytes of the file.
#pragma once

#include "binary/blockreader.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ombrix::pe {

// Offsets are 64-bit: every value a PE file holds is at most 32 bits wide,
// so a sum of two of them cannot wrap, and a file of 4 GiB or more is
// addressed as it is.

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
std::optional<uint64_t> signatureOffset(const BlockReader& bytes);

class Image {
 public:
  explicit Image(const BlockReader& bytes) : m_bytes(bytes) {}
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Reads the headers and section table of a PE32 or PE32+ image; false
  // when they are unusable, and problem() then says why. A section table
  // cut short by the end of the file keeps the sections that are complete.
  // Throws ReadFailure.
  bool open();
  const QString& problem() const { return m_problem; }

  const BlockReader& bytes() const { return m_bytes; }
  // A data directory the optional header has, with a nonzero address.
  std::optional<DataDirectory> directory(DirectoryIndex index) const;
  // Where a relative virtual address is in the file, through the section
  // table (first section in table order that holds it) or else the
  // headers.
  std::optional<Mapped> map(uint64_t rva) const;

 private:
  struct Section {
    uint64_t address;
    uint64_t backed;  // bytes of the section the file holds
    uint64_t offset;
  };
  // A stretch of addresses that one section is the first to hold; the
  // pieces are sorted and do not overlap, so an address is found by a
  // binary search however many sections there are.
  struct Piece {
    uint64_t start;
    uint64_t end;
    size_t section;  // index in m_sections
  };
  void readSections(uint64_t table, uint64_t count);
  void buildPieces();

  const BlockReader& m_bytes;
  uint64_t m_optionalHeader = 0;
  uint64_t m_optionalHeaderSize = 0;
  uint64_t m_directories = 0;  // offset of the data directories in the optional header
  uint32_t m_directoryCount = 0;
  uint64_t m_headersSize = 0;
  std::vector<Section> m_sections;
  std::vector<Piece> m_pieces;
  std::vector<uint64_t> m_starts;  // of the pieces, searched apart for fewer cache misses
  QString m_problem;
};

}  // namespace ombrix::pe
