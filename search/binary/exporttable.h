// SPDX-License-Identifier: MIT
// Inside the library: an export list held compactly, as the binary readers
// fill it.
#pragma once

#include <ombrix/cexportlist.h>
#include <ombrix/error.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

// The bytes of a table's names, one after the other, in one block that
// grows at its end. The block comes from malloc, whose realloc moves a large
// block's pages to a larger place rather than copy them: growing to the
// last name never holds the text twice, and nothing is copied to let go of
// the room left over.
class ExportText {
 public:
  // The most the text may hold: its offsets take 31 bits.
  static constexpr size_t kMaxBytes = (size_t{1} << 31) - 1;

  ExportText() = default;
  ~ExportText();
  ExportText(const ExportText&) = delete;
  ExportText& operator=(const ExportText&) = delete;

  size_t size() const { return m_size; }
  std::string_view view() const { return {m_data, m_size}; }
  // Room for bytes more at the end, to be filled by the caller. Raises
  // std::bad_alloc when there is no memory or the text would hold more than
  // kMaxBytes.
  char* extend(size_t bytes);
  void append(std::string_view bytes);
  void shrinkToFit();

 private:
  void resize(size_t capacity);

  char* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Every name's bytes live in one ExportText, with one 4-byte end offset
// per entry, so a table costs its names' text plus 4 bytes a name. Entries
// are appended once, by one reader, and the table is immutable after that.
// Make it with std::make_shared: Item() hands out entries that keep it
// alive.
class ExportTable final : public CExportList, public std::enable_shared_from_this<ExportTable> {
 public:
  // A name as the file stores it; the bytes are decoded as file names are
  // (see decodeName), so every name is reproduced exactly.
  void append(std::string_view nameBytes);
  // The name, or an unreadable entry when it has no value, times over.
  void appendRepeated(std::optional<std::string_view> nameBytes, size_t times);
  void reserve(size_t entries) { m_ends.reserve(entries); }
  // An entry the file promises but whose name cannot be read: its Name()
  // raises Error 321 ("Invalid file format").
  void appendUnreadable();

  // Says why the table ends where it does (see CExportList::problem()).
  void setProblem(QString text) { m_problem = std::move(text); }
  // Ends the table with one more entry, whose Name() raises error: the
  // reader stopped there, keeping the names before it.
  void stop(Error error) { m_stop = std::move(error); }
  // Lets go of the room kept for names that never came.
  void shrinkToFit();
  size_t textBytes() const { return m_text.size(); }

  int Count() const override;
  QString problem() const override { return m_problem; }
  // 1-based. Error 5 outside 1..Count().
  std::shared_ptr<CExportEntry> Item(int index) const override;
  void visitNames(int first, int last,
                  const std::function<bool(int, std::optional<std::string_view>)>& visit) const override;
  // The name of entry index, 1-based; the same errors as Item(index)->Name().
  QString name(int index) const;

 private:
  static constexpr std::uint32_t kUnreadable = std::uint32_t{1} << 31;
  void checkIndex(int index) const;
  // Where entry i (0-based) begins and ends in m_text.
  size_t beginOf(size_t i) const { return i == 0 ? 0 : m_ends[i - 1] & ~kUnreadable; }

  ExportText m_text;
  std::vector<std::uint32_t> m_ends;  // end of each name in m_text, kUnreadable bit set for bad entries
  std::optional<Error> m_stop;        // what the entry after the last name raises
  QString m_problem;
};

// An empty table whose problem() is text: for a file that could not be read.
std::shared_ptr<CExportList> exportProblem(QString text);

}  // namespace ombrix
