// SPDX-License-Identifier: MIT
#include "toolkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>

namespace ui {

void showModal(QDialog& dialog, QWidget* owner) {
  if (owner && dialog.parentWidget() != owner) dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  centerOnOwner(&dialog, owner);
  // exec() runs its own event loop, so this also works nested inside a
  // handler that is itself dispatching input, such as a running search.
  dialog.exec();
}

namespace {

void showBox(QMessageBox::Icon icon, QWidget* owner, const QString& text, const QString& title) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
  // The texts name files, whose names may look like markup.
  box.setTextFormat(Qt::PlainText);
  // A window takes no font from its owner by itself.
  box.setFont(owner ? owner->window()->font() : windowFont());
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void messageBox(QWidget* owner, const QString& text, const QString& title) {
  showBox(QMessageBox::Critical, owner, text, title);
}

void warningBox(QWidget* owner, const QString& text, const QString& title) {
  showBox(QMessageBox::Warning, owner, text, title);
}

QString currentDirectory() { return QDir::currentPath(); }

void dispatchInput() {
  // What was put off is made first, so that these events paint it.
  refreshPending();
  QCoreApplication::processEvents();
}

}  // namespace ui
