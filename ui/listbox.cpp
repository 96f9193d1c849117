// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QAbstractEventDispatcher>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace ui {

namespace {

// Milliseconds to wait before telling the views about new rows when told
// rows are already listed. The views lay out all rows at each telling, so
// the wait grows with the list: the rows told per telling then grow
// geometrically and the total layout work stays linear.
int flushDelayMs(int told) {
  constexpr int kShort = 20000;
  constexpr int kRowsPerMs = 2000;
  constexpr int kLongestMs = 200;
  return told < kShort ? 0 : std::min(told / kRowsPerMs, kLongestMs);
}

}  // namespace

ListModel::ListModel(QObject* parent) : QAbstractListModel(parent), m_flushTimer(new QTimer(this)) {
  m_flushTimer->setSingleShot(true);
  connect(m_flushTimer, &QTimer::timeout, this, &ListModel::flush);
  // The event loop is about to wait: whatever is pending must be on screen.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (m_flushQueued) flush();
    });
}

void ListModel::append(const QString& text) {
  m_rows.append(text);
  if (!m_flushQueued) {
    // One insert per row would make a long search quadratic in the views.
    m_flushQueued = true;
    m_flushTimer->start(flushDelayMs(m_told));
  }
}

void ListModel::appendAll(const QStringList& texts) {
  for (const QString& text : texts) m_rows.append(text);
  flush();
}

void ListModel::clear() {
  beginResetModel();
  m_rows.clear();
  m_told = 0;
  endResetModel();
}

int ListModel::count() const { return static_cast<int>(m_rows.size()); }

QString ListModel::text(int row) const {
  if (row < 0 || row >= count()) return QString();
  return m_rows.at(static_cast<size_t>(row));
}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_told; }

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
  // The view asks for every row at each layout; answering without the
  // virtual round trips through rowCount() and columnCount() keeps a layout
  // of a long list cheap.
  if (row < 0 || row >= m_told || column != 0 || parent.isValid()) return QModelIndex();
  return createIndex(row, 0);
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_told) return QVariant();
  return m_rows.at(static_cast<size_t>(index.row()));
}

void ListModel::flush() {
  m_flushQueued = false;
  m_flushTimer->stop();
  const int all = count();
  if (all == m_told) return;
  beginInsertRows(QModelIndex(), m_told, all - 1);
  m_told = all;
  endInsertRows();
}

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(new ListModel(this)) {
  setModel(m_model);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the one height, so the view lays out a batch of appended
  // rows without measuring each of them.
  setUniformItemSizes(true);
}

void ListBox::clear() { m_model->clear(); }

void ListBox::addItem(const QString& text) { m_model->append(text); }

void ListBox::addItems(const QStringList& texts) { m_model->appendAll(texts); }

int ListBox::count() const { return m_model->count(); }

QString ListBox::item(int row) const { return m_model->text(row); }

QString ListBox::selectedText() const {
  // The rows the view knows are those of the model: read the selection,
  // then the text of its row from the model.
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return QString();
  return m_model->text(rows.first().row());
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit dblClick();
}

}  // namespace ui
