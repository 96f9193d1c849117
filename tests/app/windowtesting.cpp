// SPDX-License-Identifier: MIT
#include "windowtesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

namespace windowtesting {

ModalWatch::ModalWatch(std::function<void(QWidget*)> act) {
  QObject::connect(&m_timer, &QTimer::timeout, [this, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    // act may dispatch events itself; never handle one window twice at once.
    if (!modal || modal == m_handling) return;
    m_handling = modal;
    act(modal);
    m_handling = nullptr;
  });
  m_timer.start(10);
}

ModalWatch::~ModalWatch() { m_timer.stop(); }

namespace {

// Reads a message box and closes it; closes any other modal window.
MessageBoxSeen readAndClose(QWidget* modal) {
  MessageBoxSeen s;
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box) {
    modal->close();
    return s;
  }
  s.shown = true;
  s.text = box->text();
  s.title = box->windowTitle();
  s.icon = box->icon();
  s.standardButtons = box->standardButtons();
  for (QAbstractButton* button : box->buttons()) s.buttons << button->text();
  if (QAbstractButton* ok = box->button(QMessageBox::Ok))
    ok->click();
  else
    box->reject();
  return s;
}

}  // namespace

void onNextModal(std::function<void(QWidget*)> act, int timeoutMs) {
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act = std::move(act), timeoutMs] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal && clock->elapsed() < timeoutMs) return;
    timer->stop();
    timer->deleteLater();
    if (modal) act(modal);
  });
  timer->start(10);
}

std::shared_ptr<MessageBoxSeen> closeNextMessageBox() {
  auto seen = std::make_shared<MessageBoxSeen>();
  onNextModal([seen](QWidget* modal) { *seen = readAndClose(modal); });
  return seen;
}

MessageBoxWatch::MessageBoxWatch()
    : m_watch([this](QWidget* modal) {
        MessageBoxSeen s = readAndClose(modal);
        if (s.shown) seen.push_back(s);
      }) {}

PaintLog::PaintLog(QLabel* label) : QObject(label), m_label(label) { label->installEventFilter(this); }

bool PaintLog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_label && event->type() == QEvent::Paint) {
    texts << m_label->text();
    if (m_label->isVisible()) paintedVisible = true;
    if (onPaint) onPaint(m_label->text());
  }
  return false;
}

}  // namespace windowtesting
