// SPDX-License-Identifier: MIT
// The window-toolkit operations the program's windows are built on.
// Everything here runs on the one window thread.
#pragma once

#include "rowtexts.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QFontMetrics>
#include <QHash>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QMimeData;

namespace ui {

// ---- Geometry in twips ------------------------------------------------------
// 1440 twips to the inch: 15 twips to a logical pixel at 96 dpi, scaled with
// the screen's logical dpi.
int twipsToPixels(int twips);

// Places w at left,top with the given outer size, all in twips, relative to
// its parent's client area.
void placeTwips(QWidget* w, int left, int top, int width, int height);

// Sets a top-level window's client area to width x height twips.
void setClientSizeTwips(QWidget* window, int width, int height);

// The font the program's windows ask for: a narrow 8 point sans face that
// fits every control's text in its box.
QFont windowFont();

// Pixels across that w leaves for its text, beside its frame, indicator or
// indent.
int textRoom(const QWidget* w);

// Whether the system really gives the face windowFont() asks for, rather
// than a substitute.
bool isPreferredFontResolved(const QFont& font);

// Makes the text of every direct child of window, and each sample text
// given for a control whose text changes, fit its box. When the face that
// the system resolved for window's font is not the one asked for, or some
// text does not fit in it, the window gets the largest size, in the
// narrowest face present, at which all of them fit. When no face present
// fits them all at a legible size, each text that is cut short shows in
// full as its control's tool tip, and a warning names it. Returns the font
// the window now has. Call it once the controls are placed.
QFont fitCaptions(QWidget* window, const std::vector<std::pair<QWidget*, QString>>& samples = {});

void centerOnScreen(QWidget* window);
void centerOnOwner(QWidget* window, QWidget* owner);

// ---- Repaint now --------------------------------------------------------------
// Puts w's current state on screen before the caller returns, even while no
// input is being dispatched. To keep a busy handler cheap, a control painted
// less than ~16 ms ago is instead painted at the next dispatch of input, and
// in any case before the event loop next waits for input.
//
// refresh, when given, brings w up to date (sets its text, say) and runs
// only when w is about to be painted: at once when w is painted now, else
// at the next dispatchInput() or paintPending(), so a state that costs more
// to make than to keep is made once a frame, not at every change. The
// latest call for w replaces a refresh not yet run, and a call without one
// drops it. Whoever changes w directly while a refresh may be pending calls
// paintPending() first.
void repaintNow(QWidget* w, std::function<void()> refresh = {});

// Runs the refresh of every control put off; they then paint at the next
// turn of the event loop. dispatchInput() does this first.
void refreshPending();

// Paints at once every control whose repaintNow was put off, running its
// refresh first.
void paintPending();

// ---- List box -----------------------------------------------------------------
// The advances of characters in one font, learnt as they are met: a sum of
// them, ignoring kerning, finds the widest of many rows without laying out
// each.
class TextWidths {
 public:
  explicit TextWidths(const QFont& font);
  qint64 of(QStringView text);
  // The advance of a character below U+0100.
  int latin1(unsigned char c) const { return m_latin1[c]; }

 private:
  QFontMetrics m_metrics;
  std::array<int, 256> m_latin1;
  QHash<char16_t, int> m_other;
};

// Rows of text as a ListBox shows them: ListModel keeps its own; a model
// over other storage shows that as rows.
class ListRows : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  // Every row, told to the views or not.
  virtual int count() const = 0;
  // The empty text outside 0 to count() - 1.
  virtual QString text(int row) const = 0;
  // The widest of rows first to last by widths, and its width; -1 for
  // none. Each row's text measured, unless a model knows better.
  virtual std::pair<int, qint64> widest(int first, int last, TextWidths& widths) const;
};

// Rows in the order appended. Appends are amortised constant time; the views
// are told about new rows in batches: at the next turn of the event loop
// while the list is short, at intervals that grow with its length (up to
// 200 ms) while rows keep coming, and in any case before the event loop next
// waits for input; appendAll and flush tell them at once. A view lays out
// every row it is told about, so the growing interval keeps a long stream of
// appends linear. count() and text() see every row appended, told or not.
class ListModel : public ListRows {
  Q_OBJECT
 public:
  explicit ListModel(QObject* parent = nullptr);

  void append(const QString& text);
  // Appends every row of texts and tells the views once.
  void appendAll(const QStringList& texts);
  void clear();
  int count() const override;  // every row appended, told or not
  QString text(int row) const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Rows can be selected and dragged; whether a view drags them is its own
  // setting.
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Tells the views about rows appended since the last call.
  void flush();

 private:
  RowTexts m_rows;
  int m_told = 0;
  bool m_flushQueued = false;
  QTimer* m_flushTimer;
};

// An unsorted, single-selection list box over a ListModel of its own, or
// over other rows given to it. A click that hits no row keeps the
// selection. It scrolls across to its widest row, and each row's tool tip
// is its whole text.
class ListBox : public QListView {
  Q_OBJECT
 public:
  explicit ListBox(QWidget* parent = nullptr);

  // Empties the box's own rows and shows them.
  void clear();
  // Appends to the box's own rows and shows them.
  void addItem(const QString& text);
  void addItems(const QStringList& texts);
  // Shows rows instead of the box's own, until clear() or addItem(); null
  // shows its own. Not owned: rows must outlive the showing, or be a child
  // of the box.
  void setRows(ListRows* rows);
  ListRows* rows() const { return m_rows; }
  int count() const;
  QString item(int row) const;
  // The text of the selected row; the empty text when no row is selected.
  QString selectedText() const;
  // The row of the selected row; -1 when no row is selected.
  int selectedRow() const;
  // Puts the selected row's text on the clipboard (also Ctrl+C); nothing
  // when no row is selected.
  void copySelected() const;
  ListModel* listModel() const { return m_model; }

  // Rows are full paths of files: the selected one can be dragged out as a
  // file (text/uri-list, and the path as text/plain).
  void setRowsArePaths(bool paths);
  // The widest row the views have been told about; -1 when there is none.
  int widestRow() const { return m_widestRow; }

 signals:
  void dblClick();
  // Enter, Return or Space with a row selected.
  void openRequested();
  // A context menu on row, which is now the selected row, to be shown at
  // globalPos.
  void rowMenuRequested(int row, const QPoint& globalPos);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void changeEvent(QEvent* event) override;

 private:
  void measureRows(int first, int last);
  void remeasure();

  ListModel* m_model;
  ListRows* m_rows = nullptr;  // the rows shown: m_model, or those given
  // A press that hit no row, and the moves and release that follow it, are
  // not the view's.
  bool m_pressMissed = false;
  // Widths in pixels, summed per character, in the box's font (none until
  // the first row is measured), and of the widest row so far.
  std::optional<TextWidths> m_widths;
  qint64 m_widestEstimate = -1;
  int m_widestRow = -1;
};

// What dragging out the files at paths carries: text/uri-list, and the
// paths as text/plain, one a line.
QMimeData* pathsMimeData(const QStringList& paths);

// ---- Selectable text ------------------------------------------------------------
// Gives label, whose text can be selected with the mouse, a context menu
// with Copy (the selection, or the whole text when nothing is selected) and
// Select All; both are disabled while the label is empty. Dragging across
// and Ctrl+C keep working as before.
void addCopyMenu(QLabel* label);

// ---- Key preview ----------------------------------------------------------------
// Calls handler for every key press in window (any of its children included)
// before the focused control sees it. The handler does not consume the key.
// Owned by window.
void installKeyPreview(QWidget* window, std::function<void(int key, Qt::KeyboardModifiers shift)> handler);

// ---- Windows ---------------------------------------------------------------------
// Shows dialog modally, owned by and centred on owner, and returns only after
// it has closed. The dialog's constructor is its load handler: it has run
// before this is called.
void showModal(QDialog& dialog, QWidget* owner);

// A modal message box with the critical (stop) icon, title, text and a single
// OK button; returns when dismissed. text is shown as plain text.
void messageBox(QWidget* owner, const QString& text, const QString& title);

// The same with the warning icon, for what the user should know but is no
// error of the program's.
void warningBox(QWidget* owner, const QString& text, const QString& title);

// Full path of the process's current directory.
QString currentDirectory();

// Dispatches pending input; handlers may run nested inside the caller.
void dispatchInput();

}  // namespace ui
