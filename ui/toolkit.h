// SPDX-License-Identifier: MIT
// The window-toolkit operations the program's windows are built on.
// Everything here runs on the one window thread.
#pragma once

#include "rowtexts.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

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
// less than ~16 ms ago is instead painted at the next dispatch of input.
void repaintNow(QWidget* w);

// ---- List box -----------------------------------------------------------------
// Rows in the order appended. Appends are amortised constant time; the views
// are told about new rows in batches: at the next turn of the event loop
// while the list is short, at intervals that grow with its length (up to
// 200 ms) while rows keep coming, and in any case before the event loop next
// waits for input; appendAll and flush tell them at once. A view lays out
// every row it is told about, so the growing interval keeps a long stream of
// appends linear. count() and text() see every row appended, told or not.
class ListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit ListModel(QObject* parent = nullptr);

  void append(const QString& text);
  // Appends every row of texts and tells the views once.
  void appendAll(const QStringList& texts);
  void clear();
  int count() const;  // every row appended, told or not
  QString text(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Tells the views about rows appended since the last call.
  void flush();

 private:
  RowTexts m_rows;
  int m_told = 0;
  bool m_flushQueued = false;
  QTimer* m_flushTimer;
};

// An unsorted, single-selection list box over a ListModel.
class ListBox : public QListView {
  Q_OBJECT
 public:
  explicit ListBox(QWidget* parent = nullptr);

  void clear();
  void addItem(const QString& text);
  void addItems(const QStringList& texts);
  int count() const;
  QString item(int row) const;
  // The text of the selected row; the empty text when no row is selected.
  QString selectedText() const;
  ListModel* listModel() const { return m_model; }

 signals:
  void dblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  ListModel* m_model;
};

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
// OK button; returns when dismissed.
void messageBox(QWidget* owner, const QString& text, const QString& title);

// Full path of the process's current directory.
QString currentDirectory();

// Dispatches pending input; handlers may run nested inside the caller.
void dispatchInput();

}  // namespace ui
