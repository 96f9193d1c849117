// Helpers for tests that drive real windows: modal boxes met while the test
// is blocked inside a handler, and what a label showed each time it painted.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

namespace windowtesting {

// Runs act on the next modal widget to become active, polling from the
// event loop, which keeps running inside exec(). Gives up after timeoutMs.
void onNextModal(std::function<void(QWidget* modal)> act, int timeoutMs = 10000);

// What a message box showed.
struct MessageBoxSeen {
  bool shown = false;
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // every button's text
  QMessageBox::StandardButtons standardButtons;
};

// Reads the next message box and closes it with its OK button (or rejects
// it when it has none). The result fills in once the box has been seen.
std::shared_ptr<MessageBoxSeen> closeNextMessageBox();

// Records a label's text and visibility each time it paints, and calls
// onPaint (when set) after recording. Paints show what reached the screen,
// so this observes a window during a synchronous search.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QLabel* label);

  QStringList texts;          // text at each paint
  bool paintedVisible = false;  // painted at least once while shown
  std::function<void(const QString& text)> onPaint;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* m_label;
};

}  // namespace windowtesting
