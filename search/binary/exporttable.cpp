// SPDX-License-Identifier: MIT
#include "binary/exporttable.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <algorithm>
#include <limits>

namespace ombrix {
namespace {

class Entry final : public CExportEntry {
 public:
  Entry(std::shared_ptr<const ExportTable> table, int index) : m_table(std::move(table)), m_index(index) {}
  QString Name() const override { return m_table->name(m_index); }

 private:
  std::shared_ptr<const ExportTable> m_table;
  int m_index;
};

}  // namespace

void ExportTable::shrinkToFit() {
  m_ends.shrink_to_fit();
  m_text.shrink_to_fit();
}

void ExportTable::append(std::string_view nameBytes) {
  m_text.append(nameBytes);
  m_ends.push_back(m_text.size());
}

void ExportTable::appendRepeated(std::optional<std::string_view> nameBytes, size_t times) {
  if (!nameBytes) {
    m_ends.insert(m_ends.end(), times, m_text.size() | kUnreadable);
    return;
  }
  const size_t length = nameBytes->size();
  size_t end = m_text.size();
  m_text.resize(end + length * times);
  for (size_t i = 0; i < times; ++i) {
    std::copy(nameBytes->begin(), nameBytes->end(), m_text.begin() + static_cast<std::ptrdiff_t>(end));
    end += length;
    m_ends.push_back(end);
  }
}

void ExportTable::appendUnreadable() { m_ends.push_back(m_text.size() | kUnreadable); }

int ExportTable::Count() const {
  // Counts are 32-bit; a table cannot hold more names than that anyway.
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int>::max());
  const size_t entries = m_ends.size() + (m_stop ? 1 : 0);
  return static_cast<int>(entries < kMax ? entries : kMax);
}

void ExportTable::checkIndex(int index) const {
  if (index < 1 || index > Count())
    throw Error(kInvalidArgument, QStringLiteral("Export index %1 is out of range 1 to %2").arg(index).arg(Count()));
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
  const std::string_view text(m_text);
  for (int index = first; index <= last; ++index) {
    const auto i = static_cast<size_t>(index - 1);
    std::optional<std::string_view> bytes;
    if (i < m_ends.size() && !(m_ends[i] & kUnreadable)) {
      // An unreadable entry keeps the end of the name before it.
      const size_t begin = i == 0 ? 0 : static_cast<size_t>(m_ends[i - 1] & ~kUnreadable);
      bytes = text.substr(begin, static_cast<size_t>(m_ends[i]) - begin);
    }
    if (!visit(index, bytes)) return;
  }
}

QString ExportTable::name(int index) const {
  checkIndex(index);
  const auto i = static_cast<size_t>(index - 1);
  if (i == m_ends.size()) throw *m_stop;
  const std::uint64_t end = m_ends[i];
  if (end & kUnreadable) throw Error(kInvalidFileFormat, QStringLiteral("Invalid file format"));
  const size_t begin = i == 0 ? 0 : static_cast<size_t>(m_ends[i - 1] & ~kUnreadable);
  return decodeName(std::string_view(m_text).substr(begin, static_cast<size_t>(end) - begin));
}

std::shared_ptr<CExportList> exportProblem(QString text) {
  auto table = std::make_shared<ExportTable>();
  table->setProblem(std::move(text));
  return table;
}

}  // namespace ombrix
