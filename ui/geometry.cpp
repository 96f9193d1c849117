// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <cmath>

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
    QObject::connect(w, &QObject::destroyed, [w] { paintedAt().remove(w); });
  }
  if (now - it.value() < kFrameMs) {
    // No screen would show a second frame this soon; the next dispatch
    // paints the latest state.
    w->update();
    return;
  }
  it.value() = now;
  w->repaint();
}

}  // namespace ui
