// SPDX-License-Identifier: MIT
#include "binary/exporttable.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ombrix {
namespace {

// Names lie back to back in one text block, and each is found by end offsets: a name begins where
// the entry before it ends. Appending writes the text first and its end offset after; the top bit
// of an offset marks an unreadable entry, which adds no text. Lookups take 1-based indexes, check
// them, and decode the bytes to a QString only when a name is asked for. An entry holds its index
// and a shared pointer to the table, which keeps the table alive.
class Entry final : public CExportEntry {
 public:
  Entry(std::shared_ptr<const ExportTable> table, int index) : m_table(std::move(table)), m_index(index) {}
  QString Name() const override { return m_table->name(m_index); }

 private:
  std::shared_ptr<const ExportTable> m_table;
  int m_index;
};

}  // namespace

ExportText::~ExportText() { std::free(m_data); }

void ExportText::resize(size_t capacity) {
  // realloc to 0 bytes may free the block and still return null.
  if (capacity == 0) {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    return;
  }
  // A failed realloc leaves the old block valid, so m_data must keep pointing to it until the
  // result is known.
  void* moved = std::realloc(m_data, capacity);
  if (!moved) throw std::bad_alloc();
  m_data = static_cast<char*>(moved);
  m_capacity = capacity;
}

char* ExportText::extend(size_t bytes) {
  // Subtracting from the limit cannot wrap, as m_size + bytes could for a huge request.
  if (bytes > kMaxBytes - m_size) throw std::bad_alloc();
  const size_t needed = m_size + bytes;
  // Doubling keeps moves few: with 4096 bytes of room and 5000 needed, the block grows to 8192.
  if (needed > m_capacity) resize(std::min(kMaxBytes, std::max({needed, m_capacity * 2, size_t{4096}})));
  char* room = m_data + m_size;
  m_size = needed;
  return room;
}

void ExportText::append(std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void ExportText::shrinkToFit() {
  if (m_size < m_capacity) resize(m_size);
}

void ExportTable::shrinkToFit() {
  // A vector shrinks by copying: worth it only where much is left over, as
  // for a file with many symbols of which few are exports.
  if (m_ends.capacity() - m_ends.size() > m_ends.size() / 8) m_ends.shrink_to_fit();
  m_text.shrinkToFit();
}

void ExportTable::append(std::string_view nameBytes) {
  m_text.append(nameBytes);
  // The cast loses nothing: extend() keeps the size below 2^31, which leaves the top bit clear for
  // kUnreadable.
  m_ends.push_back(static_cast<std::uint32_t>(m_text.size()));
}

void ExportTable::appendRepeated(std::optional<std::string_view> nameBytes, size_t times) {
  if (!nameBytes) {
    // The end stays where the text ends now, so the next readable name still begins in the right
    // place.
    m_ends.insert(m_ends.end(), times, static_cast<std::uint32_t>(m_text.size()) | kUnreadable);
    return;
  }
  const size_t length = nameBytes->size();
  // Dividing keeps length * times below from overflowing; an empty name takes no text, however
  // often it repeats.
  if (length != 0 && times > ExportText::kMaxBytes / length) throw std::bad_alloc();
  size_t end = m_text.size();
  // Room for all copies is taken at once. "ab" three times after 10 bytes of text gives the ends
  // 12, 14 and 16.
  char* room = m_text.extend(length * times);
  for (size_t i = 0; i < times; ++i) {
    std::copy(nameBytes->begin(), nameBytes->end(), room + i * length);
    end += length;
    m_ends.push_back(static_cast<std::uint32_t>(end));
  }
}

void ExportTable::appendUnreadable() { m_ends.push_back(static_cast<std::uint32_t>(m_text.size()) | kUnreadable); }

int ExportTable::Count() const {
  // Counts are 32-bit; a table cannot hold more names than that anyway.
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int>::max());
  const size_t entries = m_ends.size() + (m_stop ? 1 : 0);
  return static_cast<int>(entries < kMax ? entries : kMax);
}

void ExportTable::checkIndex(int index) const {
  if (index < 1 || index > Count())
    throw Error(
        kInvalidArgument,
        QCoreApplication::translate("Ombrix", "Export index %1 is out of range 1 to %2").arg(index).arg(Count()));
}

std::shared_ptr<CExportEntry> ExportTable::Item(int index) const {
  checkIndex(index);
  return std::make_shared<Entry>(shared_from_this(), index);
}

void ExportTable::visitNames(int first, int last,
                             const std::function<bool(int, std::optional<std::string_view>)>& visit) const {
  if (last < first) return;
  checkIndex(first);
  checkIndex(last);
  const char* const text = m_text.view().data();
  const auto i0 = static_cast<size_t>(first - 1);
  // The last entry may be the one that stopped the reader: it has no end.
  const size_t named = std::min(static_cast<size_t>(last), m_ends.size());
  size_t begin = beginOf(i0);
  for (size_t i = i0; i < named; ++i) {
    const std::uint32_t end = m_ends[i];
    const size_t stop = end & ~kUnreadable;
    const bool more = end & kUnreadable ? visit(static_cast<int>(i + 1), std::nullopt)
                                        : visit(static_cast<int>(i + 1), std::string_view(text + begin, stop - begin));
    if (!more) return;
    // This holds for unreadable entries too, whose masked end equals their beginning.
    begin = stop;
  }
  // The visitor's answer no longer matters here, as nothing follows this entry.
  if (static_cast<size_t>(last) > named) visit(last, std::nullopt);
}

QString ExportTable::name(int index) const {
  checkIndex(index);
  const auto i = static_cast<size_t>(index - 1);
  // checkIndex() lets this index through only when m_stop is set, since Count() then includes one
  // entry more.
  if (i == m_ends.size()) throw *m_stop;
  const std::uint32_t end = m_ends[i];
  if (end & kUnreadable) throw Error(kInvalidFileFormat, QCoreApplication::translate("Ombrix", "Invalid file format"));
  const size_t begin = beginOf(i);
  return decodeName(m_text.view().substr(begin, end - begin));
}

std::shared_ptr<CExportList> exportProblem(QString text) {
  auto table = std::make_shared<ExportTable>();
  table->setProblem(std::move(text));
  return table;
}

}  // namespace ombrix
