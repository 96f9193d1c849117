// SPDX-License-Identifier: MIT
#include "exportrows.h"

#include <ombrix/namecodec.h>

#include <optional>
#include <string_view>

// One pass over the table finds how many leading names can be read, and later calls read the names
// again from the table whenever they are needed. That pass fixes m_count, which text(), widest()
// and index() check before anything else; a null table leaves it at 0, so m_table is never used
// then. Rows count from 0 and table entries from 1, so row 0 is entry 1.
ExportRows::ExportRows(std::shared_ptr<const ombrix::CExportList> table, QObject* parent)
    : ui::ListRows(parent), m_table(std::move(table)) {
  if (!m_table) return;
  try {
    const int entries = m_table->Count();
    m_table->visitNames(1, entries, [this](int index, std::optional<std::string_view> bytes) {
      if (!bytes) return false;
      m_count = index;
      return true;
    });
    // m_count follows the last name read, so if entry 4 of 10 is unreadable it stays 3 and the
    // list is incomplete; an empty table is complete with 0 rows.
    m_complete = m_count == entries;
  } catch (...) {
    // The names before stay rows; the list is not complete.
  }
}

QString ExportRows::text(int row) const {
  if (row < 0 || row >= m_count) return QString();
  QString name;
  try {
    m_table->visitNames(row + 1, row + 1, [&name](int, std::optional<std::string_view> bytes) {
      if (bytes) name = ombrix::decodeName(*bytes);
      return true;
    });
  } catch (...) {
    // A row is only text to show; the table has been read once already.
  }
  return name;
}

std::pair<int, qint64> ExportRows::widest(int first, int last, ui::TextWidths& widths) const {
  std::pair<int, qint64> widest(-1, -1);
  // A range that reaches past the rows is refused rather than clamped; (-1, -1) stands for no row
  // found.
  if (first < 0 || last >= m_count || last < first) return widest;
  try {
    // Most names are ASCII, measured from their bytes; the others as text.
    m_table->visitNames(first + 1, last + 1, [&](int index, std::optional<std::string_view> bytes) {
      if (!bytes) return true;
      qint64 width = 0;
      bool ascii = true;
      for (const char c : *bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
          ascii = false;
          break;
        }
        width += widths.latin1(static_cast<unsigned char>(c));
      }
      // One byte of 0x80 or more discards the partial sum, and the whole name is decoded and
      // measured.
      if (!ascii) width = widths.of(ombrix::decodeName(*bytes));
      // Strictly greater, so the first of equally wide names is kept; starting from -1 lets even a
      // name of width 0 be chosen.
      if (width > widest.second) widest = {index - 1, width};
      return true;
    });
  } catch (...) {
    // As text(): the widest so far.
  }
  return widest;
}

// The list is flat, so a valid parent, being a row itself, has no rows below it.
int ExportRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

QModelIndex ExportRows::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || row >= m_count || column != 0 || parent.isValid()) return QModelIndex();
  return createIndex(row, 0);
}

QVariant ExportRows::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
  return text(index.row());
}

Qt::ItemFlags ExportRows::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
