// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace ui {

namespace {

// Watches the whole application, because a key may be delivered straight to
// any control of the window. A press the control ignores travels on to its
// parents and passes the filter again; those repeats are recognised by
// their event and the parent they are expected at, so the handler runs once
// per press.
class KeyPreview : public QObject {
 public:
  KeyPreview(QWidget* window, std::function<void(int, Qt::KeyboardModifiers)> handler)
      : QObject(window), m_window(window), m_handler(std::move(handler)) {
    qApp->installEventFilter(this);
  }
  ~KeyPreview() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->window() != m_window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool travelling = event == m_lastEvent && m_nextReceiver == widget && key->timestamp() == m_lastTimestamp;
    m_lastEvent = event;
    m_lastTimestamp = key->timestamp();
    m_nextReceiver = widget->isWindow() ? nullptr : widget->parentWidget();
    if (!travelling) m_handler(key->key(), key->modifiers());
    return false;
  }

 private:
  QWidget* m_window;
  std::function<void(int, Qt::KeyboardModifiers)> m_handler;
  const QEvent* m_lastEvent = nullptr;
  quint64 m_lastTimestamp = 0;
  QPointer<QWidget> m_nextReceiver;
};

}  // namespace

void installKeyPreview(QWidget* window, std::function<void(int key, Qt::KeyboardModifiers shift)> handler) {
  new KeyPreview(window, std::move(handler));
}

}  // namespace ui
