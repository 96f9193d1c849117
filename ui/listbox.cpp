#include "toolkit.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTimer>

namespace ui {

ListModel::ListModel(QObject* parent) : QAbstractListModel(parent) {}

void ListModel::append(const QString& text) {
  m_rows.push_back(text);
  if (!m_flushQueued) {
    // Views are told once per turn of the event loop, however many rows
    // arrived in it; one insert per row would make a long search quadratic.
    m_flushQueued = true;
    QTimer::singleShot(0, this, &ListModel::flush);
  }
}

void ListModel::appendAll(QStringList texts) {
  m_rows.reserve(m_rows.size() + texts.size());
  for (QString& text : texts) m_rows.push_back(std::move(text));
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
  return m_rows[static_cast<size_t>(row)];
}

int ListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_told;
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_told) return QVariant();
  return m_rows[static_cast<size_t>(index.row())];
}

void ListModel::flush() {
  m_flushQueued = false;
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

void ListBox::addItems(QStringList texts) { m_model->appendAll(std::move(texts)); }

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
