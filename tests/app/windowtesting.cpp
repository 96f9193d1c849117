#include "windowtesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

namespace windowtesting {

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
  onNextModal([seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box) {
      modal->close();
      return;
    }
    seen->shown = true;
    seen->text = box->text();
    seen->title = box->windowTitle();
    seen->icon = box->icon();
    seen->standardButtons = box->standardButtons();
    for (QAbstractButton* button : box->buttons()) seen->buttons << button->text();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  });
  return seen;
}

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
