// SPDX-License-Identifier: MIT
// Helpers for tests that drive real windows: modal windows met while the
// test is blocked inside a handler, and what a label showed each time it
// painted.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;

namespace windowtesting {

// Whether the tests run on a Wayland compositor (QT_QPA_PLATFORM=wayland).
bool onWayland();
// Why a test skips itself there.
inline constexpr const char* kNoPlacingOnWayland =
    "Wayland lets no client place or centre its windows; the compositor does";
inline constexpr const char* kNoTestDragsOnWayland =
    "on Wayland a drag starts only from a press the compositor delivered, and the test's mouse events never reach it";

// While it lives, runs act on each modal window that becomes active, polling
// from the event loop (which keeps running inside exec()). act must close
// the window.
class ModalWatch {
 public:
  explicit ModalWatch(std::function<void(QWidget* modal)> act);
  ~ModalWatch();
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

 private:
  QTimer m_timer;
  QWidget* m_handling = nullptr;
};

// Runs act once, on the next modal window to become active, polling from
// the event loop. Gives up after timeoutMs.
void onNextModal(std::function<void(QWidget* modal)> act, int timeoutMs = 10000);

// What a message box showed.
struct MessageBoxSeen {
  bool shown = false;
  QString text;
  QString title;
  QFont font;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // every button's text
  QMessageBox::StandardButtons standardButtons;
};

// Reads the next message box and closes it with its OK button (rejects it
// when it has none). The result fills in once the box has been seen.
std::shared_ptr<MessageBoxSeen> closeNextMessageBox();

// While it lives, reads every message box shown and closes it with its OK
// button (rejects it when it has none; closes any other modal window).
class MessageBoxWatch {
 public:
  MessageBoxWatch();
  std::vector<MessageBoxSeen> seen;

 private:
  ModalWatch m_watch;
};

// Records a label's text and visibility each time it paints, and calls
// onPaint (when set) after recording. Paints show what reached the screen,
// so this observes a window during a synchronous search.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QLabel* label);

  QStringList texts;            // text at each paint
  bool paintedVisible = false;  // painted at least once while shown
  std::function<void(const QString& text)> onPaint;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* m_label;
};

// What a drag carried, read while it ran.
struct DragSeen {
  std::unique_ptr<QMimeData> data;  // none when no drag started
  Qt::DropActions actions;
};

// Drags the row of view with the mouse, as far as a drag needs to start,
// reads the drag while it runs and cancels it with Escape.
DragSeen dragRow(QAbstractItemView* view, int row);

// Opens the context menu of view's row with a right click, reads its
// entries and picks the one whose text is choose (none: closes the menu).
// Returns the entries' texts, separators as "-" and disabled entries as
// "!text" (picking one does nothing).
QStringList pickFromRowMenu(QAbstractItemView* view, int row, const QString& choose);

// The same for the context menu of widget, right-clicked at at (in
// widget's coordinates) through its window, as a real click arrives.
QStringList pickFromMenuAt(QWidget* widget, const QPoint& at, const QString& choose);

// While it lives, URLs of scheme that the program hands to the desktop
// (QDesktopServices::openUrl) come here instead of opening for real.
class UrlHandlerStandIn : public QObject {
  Q_OBJECT
 public:
  explicit UrlHandlerStandIn(QString scheme = QStringLiteral("file"));
  ~UrlHandlerStandIn() override;
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url);

 private:
  QString m_scheme;
};

}  // namespace windowtesting
