// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QHash>

#include <utility>
#include <vector>

namespace ui {

namespace {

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

// What repaintNow knows of a control. A property lookup by name would cost
// more than the rest of a busy handler.
struct Control {
  qint64 paintedAt = 0;
  bool putOff = false;
  std::function<void()> refresh;  // not yet run; empty when none is due
};

QHash<const QWidget*, Control>& controls() {
  static QHash<const QWidget*, Control> table;
  return table;
}

// The controls put off, in the order they were; one whose putOff flag is
// clear has been painted since.
std::vector<QWidget*>& putOff() {
  static std::vector<QWidget*> list;
  return list;
}

Control& controlOf(QWidget* w) {
  auto& table = controls();
  auto it = table.find(w);
  if (it == table.end()) {
    it = table.insert(w, Control{nowMs() - kFrameMs, false, {}});
    QObject::connect(w, &QObject::destroyed, [w] { controls().remove(w); });
  }
  return it.value();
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

void repaintNow(QWidget* w, std::function<void()> refresh) {
  Control& control = controlOf(w);
  const qint64 now = nowMs();
  if (now - control.paintedAt < kFrameMs) {
    // No screen would show a second frame this soon, and painting each of
    // 250,000 counts would cost more than the search: the next dispatch, or
    // paintPending(), paints the latest state. A refresh waits until then,
    // and asks for the paint itself when it changes the control.
    control.refresh = std::move(refresh);
    if (!control.refresh) w->update();
    if (!control.putOff) {
      control.putOff = true;
      putOff().push_back(w);
    }
    paintBeforeWaiting();
    return;
  }
  control.paintedAt = now;
  control.putOff = false;
  control.refresh = nullptr;
  if (refresh) refresh();
  w->repaint();
}

void refreshPending() {
  // A refresh may change other controls, but never this list: copied first.
  const std::vector<QWidget*> widgets = putOff();
  for (QWidget* w : widgets) {
    const auto it = controls().find(w);
    if (it == controls().end() || !it->refresh) continue;
    const std::function<void()> refresh = std::exchange(it->refresh, nullptr);
    refresh();
  }
}

void paintPending() {
  const std::vector<QWidget*> widgets = std::exchange(putOff(), {});
  const qint64 now = nowMs();
  for (QWidget* w : widgets) {
    const auto it = controls().find(w);
    if (it == controls().end() || !it->putOff) continue;
    it->putOff = false;
    it->paintedAt = now;
    if (const std::function<void()> refresh = std::exchange(it->refresh, nullptr)) refresh();
    w->repaint();
  }
}

}  // namespace ui
