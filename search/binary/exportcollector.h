// SPDX-License-Identifier: MIT
// Inside the library: filling an export table from a file within fixed
// bounds, the same way for every binary format.
#pragma once

#include "binary/blockreader.h"
#include "binary/exportnamefilter.h"
#include "binary/exporttable.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ombrix {

// Whatever a file claims, a table holds at most kMaxEntries entries, and
// its names cost at most kMaxTextBytes of text to read: past either the
// reader stops with Error 6 (overflow), keeping the names before. A
// reader that runs into a ReadFailure stops as well, with its error.
//
// With a filter, the table keeps only the names the filter keeps: the
// bounds count every name read all the same, entries that cannot be read
// are left out, and so is the entry that raises where the reader stopped,
// for which the table's problem() still says why.
class ExportCollector {
 public:
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  static constexpr uint64_t kMaxEntries = 16'777'216;
  static constexpr uint64_t kMaxTextBytes = uint64_t{128} << 20;
#else
  // A fuzz input then reaches a ceiling for a thousandth of the work, and
  // the code past it is the same.
  static constexpr uint64_t kMaxEntries = 16'384;
  static constexpr uint64_t kMaxTextBytes = uint64_t{128} << 10;
#endif

  enum class Added { Name, Unreadable, Stopped };

  explicit ExportCollector(const BlockReader& reader, const ExportNameFilter* filter = nullptr)
      : m_reader(reader), m_filter(filter) {}

  // The NUL-terminated name at offset, which must end within the
  // `available` bytes from there (which must be in the file), or else an
  // unreadable entry. Stopped once the names have taken all the text
  // allowed; nothing can be added then.
  Added addName(uint64_t offset, uint64_t available);
  // The entry before as many times more, as the file may name one place
  // again and again.
  Added repeatLast(uint64_t times);
  void addUnreadable();

  // Keeps room for that many entries, as far as the ceiling allows: only
  // what is used of it is ever touched.
  void expect(uint64_t entries);

  // The first text given is kept as the table's problem(), unless the
  // reader stops.
  void noteProblem(const QString& text);
  bool hasProblem() const { return !m_problem.isEmpty(); }

  // The file claims `claimed` entries (names, symbols...) of which only
  // kMaxEntries are read: the reader stops here with Error 6.
  void stopAtCeiling(uint64_t claimed, const QString& what);
  void stop(const ReadFailure& failure) { stop(failure.error, failure.problem); }
  bool stopped() const { return m_stopped; }

  std::shared_ptr<ExportTable> finish();

 private:
  Added appendLast();
  Added addIfNamed(uint64_t offset, uint64_t available);
  Added stopForText();
  void stop(const Error& error, const QString& problem);

  const BlockReader& m_reader;
  const ExportNameFilter* m_filter;
  std::shared_ptr<ExportTable> m_table = std::make_shared<ExportTable>();
  uint64_t m_textSpent = 0;
  uint64_t m_entries = 0;  // read, whether the table keeps them or not
  uint64_t m_lastCost = 0;
  bool m_lastReadable = false;
  std::string m_last;
  bool m_stopped = false;
  QString m_problem;
};

}  // namespace ombrix
