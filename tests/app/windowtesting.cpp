#include "windowtesting.h"

#include <QAbstractButton>
#include <QApplication>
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

MessageBoxWatch::MessageBoxWatch()
    : m_watch([this](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
          modal->close();
          return;
        }
        MessageBoxSeen s;
        s.text = box->text();
        s.title = box->windowTitle();
        s.icon = box->icon();
        s.standardButtons = box->standardButtons();
        for (QAbstractButton* button : box->buttons()) s.buttons << button->text();
        seen.push_back(s);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
          ok->click();
        else
          box->reject();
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
