// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace ui {

namespace {

// Converts twips to pixels at the primary screen's logical dpi, read at each call and taken as 96
// without a screen, and sizes, places or centres widgets with pixel values.
double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

int twipsToPixels(int twips) { return static_cast<int>(std::lround(twips * logicalDpi() / 1440.0)); }

void placeTwips(QWidget* w, int left, int top, int width, int height) {
  // Converting the edges rather than the sizes keeps neighbours that touch
  // in twips touching in pixels.
  const int x = twipsToPixels(left);
  const int y = twipsToPixels(top);
  // At 96 dpi, left 20 and width 20 give edges at 1 and 3, so 2 pixels; the width converted alone
  // would give 1 and leave a gap before a neighbour at 40.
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
  // owner may be a child control, so its top-level window is taken.
  const QRect frame = owner->window()->frameGeometry();
  window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace ui
