// SPDX-License-Identifier: MIT
// Acts on a modal window from inside the event loop that shows it.
#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

// Once a visible modal widget for which accept() returns true is active,
// runs act on it, once. Polls every 10 ms; a window that has not come after
// 20 s is reported as a test failure and the modal windows are rejected, so
// a wrong test cannot hang.
class ModalDriver {
 public:
  ModalDriver(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> act);
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  bool acted() const { return m_acted; }

  // A driver for the first modal T.
  template <class T>
  static ModalDriver forType(std::function<void(T*)> act) {
    return ModalDriver([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                       [act](QWidget* w) { act(qobject_cast<T*>(w)); });
  }

 private:
  QTimer m_timer;
  bool m_acted = false;
};
