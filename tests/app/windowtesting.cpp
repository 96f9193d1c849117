// SPDX-License-Identifier: MIT
#include "windowtesting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QTest>

#include <utility>

namespace windowtesting {

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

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
  s.font = box->font();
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

DragSeen dragRow(QAbstractItemView* view, int row) {
  DragSeen seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* drag = view->findChild<QDrag*>();
    if (!drag) return;
    poll.stop();
    seen.data = std::make_unique<QMimeData>();
    for (const QString& format : drag->mimeData()->formats())
      seen.data->setData(format, drag->mimeData()->data(format));
    seen.actions = drag->supportedActions();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : view, Qt::Key_Escape);
  });
  poll.start(5);
  // Only a drag that never ends reaches this.
  QTimer::singleShot(5000, &poll, [&] {
    poll.stop();
    if (auto* drag = view->findChild<QDrag*>()) drag->cancel();
  });
  const QPoint from = view->visualRect(view->model()->index(row, 0)).center();
  const QPoint step(QApplication::startDragDistance(), 0);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(view->viewport(), from + i * step);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + 4 * step);
  return seen;
}

namespace {

// Runs open, which is to pop up a menu, reads the menu's entries and picks
// the one whose text is choose (none: closes the menu). Disabled entries
// are read as "!text"; picking one does nothing.
//
// The menu is read when it is shown, not when a poll finds it: a Wayland
// compositor takes a popup down again at once when the press that opened it
// never reached the compositor, as the tests' presses do not. A menu taken
// down before the click could reach it has its entry triggered instead.
class MenuPicker : public QObject {
 public:
  explicit MenuPicker(QString choose) : m_choose(std::move(choose)) { qApp->installEventFilter(this); }
  ~MenuPicker() override { qApp->removeEventFilter(this); }

  QStringList entries;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu || event->type() != QEvent::Show || m_seen) return false;
    m_seen = true;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) {
        entries << QStringLiteral("-");
        continue;
      }
      entries << (action->isEnabled() ? QString() : QStringLiteral("!")) + action->text();
      if (action->text() == m_choose) chosen = action;
    }
    // Once the menu is up and its event loop runs.
    QTimer::singleShot(0, menu, [menu, chosen] {
      if (chosen && menu->isVisible()) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
      } else if (chosen && chosen->isEnabled()) {
        chosen->trigger();
      }
      // A click on a disabled entry leaves the menu open.
      if (menu->isVisible()) menu->close();
    });
    return false;
  }

 private:
  QString m_choose;
  bool m_seen = false;
};

QStringList pickFromMenu(const std::function<void()>& open, const QString& choose) {
  MenuPicker picker(choose);
  QTimer::singleShot(5000, &picker, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  open();
  return picker.entries;
}

}  // namespace

QStringList pickFromRowMenu(QAbstractItemView* view, int row, const QString& choose) {
  return pickFromMenu(
      [&] {
        // A right press selects the row; the window system then asks for
        // the menu, which the test's mouse events do not do.
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &ask);
      },
      choose);
}

QStringList pickFromMenuAt(QWidget* widget, const QPoint& at, const QString& choose) {
  return pickFromMenu(
      [&] {
        // Through the window, as the window system delivers a click: the
        // press then also asks for the context menu.
        QWidget* window = widget->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, widget->mapTo(window, at));
      },
      choose);
}

UrlHandlerStandIn::UrlHandlerStandIn(QString scheme) : m_scheme(std::move(scheme)) {
  QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

UrlHandlerStandIn::~UrlHandlerStandIn() { QDesktopServices::unsetUrlHandler(m_scheme); }

void UrlHandlerStandIn::open(const QUrl& url) { opened << url; }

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
