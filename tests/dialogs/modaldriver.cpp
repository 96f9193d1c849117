// SPDX-License-Identifier: MIT
#include "modaldriver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>

#include <utility>

// Polls with a timer until the wanted window is the active modal one, acts on it and stops, or
// gives up at the deadline.
ModalDriver::ModalDriver(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> act) {
  m_timer.setInterval(10);
  const QDeadlineTimer deadline(20000);
  QObject::connect(&m_timer, &QTimer::timeout, [this, accept = std::move(accept), act = std::move(act), deadline] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal->isVisible() && accept(modal)) {
      // Stopped before act, which may run a nested event loop in which another tick would act
      // again.
      m_timer.stop();
      m_acted = true;
      act(modal);
    } else if (deadline.hasExpired()) {
      m_timer.stop();
      ADD_FAILURE() << "the expected modal window never came";
      while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    }
  });
  m_timer.start();
}

ModalDriver::~ModalDriver() { m_timer.stop(); }
