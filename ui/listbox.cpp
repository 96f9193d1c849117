// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Milliseconds to wait before telling the views about new rows when told
// rows are already listed. The views lay out all rows at each telling, so
// the wait grows with the list: the rows told per telling then grow
// geometrically and the total layout work stays linear. A search delivers
// a few hundred rows a millisecond; waiting a millisecond for every 500 rows
// told lets each telling add more than half again to the list, so each row
// is laid out about three times in all rather than eight.
int flushDelayMs(int told) {
  constexpr int kShort = 5000;
  constexpr int kRowsPerMs = 500;
  constexpr int kLongestMs = 200;
  return told < kShort ? 0 : std::min(told / kRowsPerMs, kLongestMs);
}

// The view asks one row for the size of all (they are uniform); the answer
// is the widest row's, so that the list scrolls across to its widest row
// rather than to whichever row it asked, during a search as after it. Each
// row's tool tip is its whole text.
class RowDelegate final : public QStyledItemDelegate {
 public:
  explicit RowDelegate(ListBox* box) : QStyledItemDelegate(box), m_box(box) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QModelIndex widest = index.model() ? index.model()->index(m_box->widestRow(), 0) : QModelIndex();
    return QStyledItemDelegate::sizeHint(option, widest.isValid() ? widest : index);
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid())
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       view->visualRect(index));
    return true;
  }

 private:
  ListBox* m_box;
};

}  // namespace

TextWidths::TextWidths(const QFont& font) : m_metrics(font) {
  for (int c = 0; c < 256; ++c) m_latin1[c] = m_metrics.horizontalAdvance(QChar(c));
}

qint64 TextWidths::of(QStringView text) {
  qint64 width = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 256) {
      width += m_latin1[u];
      continue;
    }
    auto it = m_other.find(u);
    if (it == m_other.end()) it = m_other.insert(u, m_metrics.horizontalAdvance(c));
    width += it.value();
  }
  return width;
}

std::pair<int, qint64> ListRows::widest(int first, int last, TextWidths& widths) const {
  std::pair<int, qint64> widest(-1, -1);
  for (int row = first; row <= last; ++row) {
    const qint64 width = widths.of(text(row));
    if (width > widest.second) widest = {row, width};
  }
  return widest;
}

ListModel::ListModel(QObject* parent) : ListRows(parent), m_flushTimer(new QTimer(this)) {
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

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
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
  setRows(nullptr);
  setItemDelegate(new RowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every row has the one height, so the view lays out a batch of appended
  // rows without measuring each of them.
  setUniformItemSizes(true);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void ListBox::setRows(ListRows* rows) {
  if (!rows) rows = m_model;
  if (rows == m_rows) return;
  if (m_rows) disconnect(m_rows, nullptr, this, nullptr);
  m_rows = rows;
  QItemSelectionModel* replaced = selectionModel();
  setModel(rows);
  // The view leaves the selection model it made for the rows before.
  if (replaced && replaced != selectionModel()) replaced->deleteLater();
  connect(rows, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { measureRows(first, last); });
  connect(rows, &QAbstractItemModel::modelReset, this, [this] {
    m_widestEstimate = -1;
    m_widestRow = -1;
  });
  m_widestEstimate = -1;
  m_widestRow = -1;
  if (rows->rowCount() > 0) measureRows(0, rows->rowCount() - 1);
}

void ListBox::setRowsArePaths(bool paths) {
  setDragEnabled(paths);
  setDragDropMode(paths ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
  setDefaultDropAction(Qt::CopyAction);
}

void ListBox::measureRows(int first, int last) {
  // Measuring each row as laid out would cost more than the rest of a long
  // search; a sum of character widths, ignoring kerning, finds the widest
  // row, and the delegate measures that one exactly.
  if (!m_widths) m_widths.emplace(font());
  const auto [row, width] = m_rows->widest(first, last, *m_widths);
  if (width > m_widestEstimate) {
    m_widestEstimate = width;
    m_widestRow = row;
  }
}

void ListBox::remeasure() {
  m_widths.reset();
  m_widestEstimate = -1;
  m_widestRow = -1;
  if (m_rows->rowCount() > 0) measureRows(0, m_rows->rowCount() - 1);
  scheduleDelayedItemsLayout();
}

void ListBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) remeasure();
  QListView::changeEvent(event);
}

void ListBox::clear() {
  m_model->clear();
  setRows(nullptr);
}

void ListBox::addItem(const QString& text) {
  setRows(nullptr);
  m_model->append(text);
}

void ListBox::addItems(const QStringList& texts) {
  setRows(nullptr);
  m_model->appendAll(texts);
}

int ListBox::count() const { return m_rows->count(); }

QString ListBox::item(int row) const { return m_rows->text(row); }

int ListBox::selectedRow() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

QString ListBox::selectedText() const {
  // The rows the view knows are those of the model: read the selection,
  // then the text of its row from the model.
  const int row = selectedRow();
  return row < 0 ? QString() : m_rows->text(row);
}

void ListBox::copySelected() const {
  const QString text = selectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
  // The view clears the selection on a press that hits no row; a desktop
  // list keeps it, so that a double-click there still means the row chosen.
  m_pressMissed = !indexAt(event->position().toPoint()).isValid();
  if (m_pressMissed) {
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void ListBox::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressMissed && event->buttons() != Qt::NoButton) {
    event->accept();
    return;
  }
  QListView::mouseMoveEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (std::exchange(m_pressMissed, false)) {
    event->accept();
    return;
  }
  QListView::mouseReleaseEvent(event);
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit dblClick();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
  // The view would copy the current row, which need not be selected.
  if (event->matches(QKeySequence::Copy)) {
    event->accept();
    copySelected();
    return;
  }
  const bool opens = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  if (opens && held == Qt::NoModifier && selectedRow() >= 0) {
    event->accept();
    emit openRequested();
    return;
  }
  QListView::keyPressEvent(event);
}

void ListBox::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  QModelIndex index;
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Mouse) {
    index = indexAt(event->pos());
  } else {
    // From the keyboard: the menu of the selected row, beside it.
    index = m_rows->index(selectedRow());
    if (index.isValid()) {
      scrollTo(index);
      at = viewport()->mapToGlobal(visualRect(index).bottomLeft());
    }
  }
  if (!index.isValid()) return;
  setCurrentIndex(index);
  emit rowMenuRequested(index.row(), at);
}

void ListBox::startDrag(Qt::DropActions) {
  const QString path = selectedText();
  if (path.isEmpty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(pathsMimeData({path}));
  drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

QMimeData* pathsMimeData(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  data->setText(paths.join(QLatin1Char('\n')));
  return data;
}

}  // namespace ui
