// SPDX-License-Identifier: MIT
#include "binary/exportcollector.h"

#include <QCoreApplication>

#include <algorithm>

namespace ombrix {

ExportCollector::Added ExportCollector::addName(uint64_t offset, uint64_t available) {
  if (m_stopped) return Added::Stopped;
  if (m_filter && !m_filter->onlyNames().empty()) return addIfNamed(offset, available);
  // Unreadable names count as well: looking for the end of a text that
  // has none costs as much as copying it.
  const BlockReader::Text text = m_reader.text(offset, available, kMaxTextBytes - m_textSpent);
  if (text.kind == BlockReader::Text::OverLimit) return stopForText();
  m_textSpent += text.scanned;
  m_lastCost = text.scanned;
  m_lastReadable = text.kind == BlockReader::Text::Found;
  if (m_lastReadable) m_last.assign(text.bytes);
  return appendLast();
}

// A filter that keeps only a few names: compared where the file holds the
// name, which then costs the bytes compared, however long it is. A name
// that is none of them counts as read, and is not kept.
ExportCollector::Added ExportCollector::addIfNamed(uint64_t offset, uint64_t available) {
  m_lastReadable = true;
  m_last.clear();
  m_lastCost = 1;
  for (const std::string& name : m_filter->onlyNames()) {
    if (m_textSpent + name.size() + 1 > kMaxTextBytes) return stopForText();
    if (m_reader.holdsText(offset, available, name)) {
      m_last = name;
      m_lastCost = name.size() + 1;
      break;
    }
  }
  m_textSpent += m_lastCost;
  return appendLast();
}

ExportCollector::Added ExportCollector::repeatLast(uint64_t times) {
  if (m_stopped) return Added::Stopped;
  const uint64_t room = kMaxTextBytes - m_textSpent;
  const uint64_t affordable = m_lastCost == 0 ? times : std::min(times, room / m_lastCost);
  m_textSpent += affordable * m_lastCost;
  m_entries += affordable;
  if (!m_filter)
    m_table->appendRepeated(m_lastReadable ? std::optional<std::string_view>(m_last) : std::nullopt, affordable);
  else if (m_lastReadable && m_filter->keeps(m_last))
    m_table->appendRepeated(m_last, affordable);
  if (affordable < times) return stopForText();
  return m_lastReadable ? Added::Name : Added::Unreadable;
}

ExportCollector::Added ExportCollector::appendLast() {
  ++m_entries;
  if (!m_lastReadable) {
    if (!m_filter) m_table->appendUnreadable();
    return Added::Unreadable;
  }
  if (!m_filter || m_filter->keeps(m_last)) m_table->append(m_last);
  return Added::Name;
}

void ExportCollector::expect(uint64_t entries) {
  // A filter keeps few names, mostly none.
  if (!m_filter) m_table->reserve(std::min(entries, kMaxEntries));
}

ExportCollector::Added ExportCollector::stopForText() {
  //: %1 is a number of bytes, %2 the number of names read before.
  stop(Error(kOverflow, QCoreApplication::translate(
                            "Ombrix", "The export names take more than %1 bytes; only the first %2 are read")
                            .arg(kMaxTextBytes)
                            .arg(m_entries)),
       {});
  return Added::Stopped;
}

void ExportCollector::addUnreadable() {
  if (m_stopped) return;
  m_lastCost = 0;
  m_lastReadable = false;
  ++m_entries;
  if (!m_filter) m_table->appendUnreadable();
}

void ExportCollector::noteProblem(const QString& text) {
  if (m_problem.isEmpty()) m_problem = text;
}

void ExportCollector::stopAtCeiling(uint64_t claimed, const QString& what) {
  // One arg() for all three: a translated `what` may hold a '%'.
  //: %1 a count, %2 what the file holds that many of (sections, dynamic symbols, export names), %3 the most that are
  //: read.
  const QString text = QCoreApplication::translate("Ombrix", "The file holds %1 %2, more than the %3 that are read");
  stop(Error(kOverflow, text.arg(QString::number(claimed), what, QString::number(kMaxEntries))), {});
}

void ExportCollector::stop(const Error& error, const QString& problem) {
  if (m_stopped) return;
  m_stopped = true;
  m_problem = problem.isEmpty() ? error.description() : problem;
  if (!m_filter) m_table->stop(error);
}

std::shared_ptr<ExportTable> ExportCollector::finish() {
  m_table->setProblem(m_problem);
  m_table->shrinkToFit();
  return std::move(m_table);
}

}  // namespace ombrix
