// SPDX-License-Identifier: MIT
// The texts of a list's rows, by the million, in little memory.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

// Texts stored one after the other in large blocks: one byte a character
// for a text whose characters are all below U+0100 (paths mostly are), two
// for any other, plus 16 bytes a row, in chunks that never move. Texts come back exactly as appended,
// lone surrogates included.
class RowTexts {
 public:
  void append(const QString& text);
  QString at(size_t row) const;
  size_t size() const { return m_size; }
  void clear();

 private:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  struct Row {
    uint32_t block;
    uint32_t offset;
    uint32_t length;  // characters
    uint32_t wide;    // 1 when stored as UTF-16
  };
  char* room(size_t bytes, Row& row);

  std::vector<std::unique_ptr<char[]>> m_blocks;
  size_t m_used = kBlockBytes;  // in the last block
  size_t m_lastSize = 0;
  static constexpr size_t kRowsPerChunk = 65536;
  std::vector<std::unique_ptr<Row[]>> m_chunks;
  size_t m_size = 0;
};

}  // namespace ui
