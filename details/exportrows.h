// SPDX-License-Identifier: MIT
// The names of an export table as the rows of a list box, read from the
// table as they are shown.
#pragma once

#include "toolkit.h"

#include <ombrix/cexportlist.h>

#include <memory>

// The rows are the table's names from the first up to the first that the
// table cannot read, or all of them: the names that a list filled one by
// one, until its first error, would hold. Nothing per name is kept, so a
// table of millions of names costs the window no more than the table
// itself, and the table is let go with the rows.
class ExportRows final : public ui::ListRows {
  Q_OBJECT
 public:
  // Reads how far the table's names can be read. Raises nothing: what the
  // table raises on the way ends the rows there.
  ExportRows(std::shared_ptr<const ombrix::CExportList> table, QObject* parent);

  // Whether every entry of the table is a row.
  bool complete() const { return m_complete; }

  int count() const override { return m_count; }
  QString text(int row) const override;
  std::pair<int, qint64> widest(int first, int last, ui::TextWidths& widths) const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::shared_ptr<const ombrix::CExportList> m_table;
  int m_count = 0;
  bool m_complete = false;
};
