// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSet>

#include <cmath>
#include <utility>

namespace ui {

namespace {

double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

// Milliseconds on one monotonic clock, shared by every control.
qint64 nowMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

constexpr qint64 kFrameMs = 16;

// When repaintNow last painted each control. A property lookup by name
// would cost more than the rest of a busy handler.
QHash<const QWidget*, qint64>& paintedAt() {
  static QHash<const QWidget*, qint64> table;
  return table;
}

// Controls whose repaintNow was put off to the next dispatch.
QSet<QWidget*>& putOff() {
  static QSet<QWidget*> set;
  return set;
}

// Whatever was put off is painted before the event loop waits: a search
// that ends, or a handler that opens a modal window, leaves the last count
// and status on screen and not a frame behind until the next input.
void paintBeforeWaiting() {
  static QAbstractEventDispatcher* hooked = nullptr;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || dispatcher == hooked) return;
  hooked = dispatcher;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, paintPending);
  QObject::connect(dispatcher, &QObject::destroyed, [] { hooked = nullptr; });
}

}  // namespace

int twipsToPixels(int twips) { return static_cast<int>(std::lround(twips * logicalDpi() / 1440.0)); }

void placeTwips(QWidget* w, int left, int top, int width, int height) {
  // Converting the edges rather than the sizes keeps neighbours that touch
  // in twips touching in pixels.
  const int x = twipsToPixels(left);
  const int y = twipsToPixels(top);
  w->setGeometry(x, y, twipsToPixels(left + width) - x, twipsToPixels(top + height) - y);
}

void setClientSizeTwips(QWidget* window, int width, int height) {
  window->resize(twipsToPixels(width), twipsToPixels(height));
}

void centerOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void centerOnOwner(QWidget* window, QWidget* owner) {
  if (!owner) {
    centerOnScreen(window);
    return;
  }
  const QRect frame = owner->window()->frameGeometry();
  window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
}

void repaintNow(QWidget* w) {
  const qint64 now = nowMs();
  auto& table = paintedAt();
  auto it = table.find(w);
  if (it == table.end()) {
    it = table.insert(w, now - kFrameMs);
    QObject::connect(w, &QObject::destroyed, [w] {
      paintedAt().remove(w);
      putOff().remove(w);
    });
  }
  if (now - it.value() < kFrameMs) {
    // No screen would show a second frame this soon, and painting each of
    // 250,000 counts would cost more than the search: the next dispatch, or
    // paintPending(), paints the latest state.
    w->update();
    putOff().insert(w);
    paintBeforeWaiting();
    return;
  }
  it.value() = now;
  putOff().remove(w);
  w->repaint();
}

void paintPending() {
  if (putOff().isEmpty()) return;
  const QSet<QWidget*> widgets = std::exchange(putOff(), {});
  const qint64 now = nowMs();
  for (QWidget* w : widgets) {
    paintedAt()[w] = now;
    w->repaint();
  }
}

}  // namespace ui
