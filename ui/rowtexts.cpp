// SPDX-License-Identifier: MIT
#include "rowtexts.h"

#include <algorithm>
#include <cstring>

namespace ui {

// Packs texts end to end into blocks and finds them again through one Row each. append() picks one
// or two bytes a character, has room() reserve them and note block and offset, then files the Row
// in a chunk; at() retraces that path.
char* RowTexts::room(size_t bytes, Row& row) {
  // The empty test comes first: with no block yet, m_used exceeds m_lastSize and the unsigned
  // difference would wrap to a huge number.
  if (m_blocks.empty() || m_lastSize - m_used < bytes) {
    // A text longer than a block gets a block of its own.
    m_lastSize = std::max(kBlockBytes, bytes);
    m_blocks.push_back(std::make_unique<char[]>(m_lastSize));
    m_used = 0;
  }
  row.block = static_cast<uint32_t>(m_blocks.size() - 1);
  row.offset = static_cast<uint32_t>(m_used);
  char* at = m_blocks.back().get() + m_used;
  m_used += bytes;
  return at;
}

void RowTexts::append(const QString& text) {
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  const auto length = static_cast<size_t>(text.size());
  const bool wide = std::any_of(units, units + length, [](char16_t c) { return c > 0xFF; });
  Row row{0, 0, static_cast<uint32_t>(length), wide ? 1u : 0u};
  char* at = room(wide ? length * 2 : length, row);
  if (wide) {
    // Copied as bytes because a one-byte text before it can leave an odd offset, unaligned for
    // char16_t.
    std::memcpy(at, units, length * 2);
  } else {
    for (size_t i = 0; i < length; ++i) at[i] = static_cast<char>(units[i]);
  }
  if (m_size == m_chunks.size() * kRowsPerChunk) m_chunks.push_back(std::make_unique<Row[]>(kRowsPerChunk));
  // Row 70000 goes to chunk 1, slot 4464.
  m_chunks[m_size / kRowsPerChunk][m_size % kRowsPerChunk] = row;
  ++m_size;
}

// row must be below size(); it is used as an index unchecked.
QString RowTexts::at(size_t row) const {
  const Row& r = m_chunks[row / kRowsPerChunk][row % kRowsPerChunk];
  const char* at = m_blocks[r.block].get() + r.offset;
  if (r.wide) {
    QString text(static_cast<qsizetype>(r.length), Qt::Uninitialized);
    std::memcpy(text.data(), at, size_t{r.length} * 2);
    return text;
  }
  return QString::fromLatin1(at, static_cast<qsizetype>(r.length));
}

void RowTexts::clear() {
  m_chunks.clear();
  m_size = 0;
  m_blocks.clear();
  m_used = kBlockBytes;
  m_lastSize = 0;
}

}  // namespace ui
