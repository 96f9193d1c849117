// SPDX-License-Identifier: MIT
// A selectable label's own menu pops up nothing on Qt 6.4, though the label
// takes the request, so the menu is made here.
#include "toolkit.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>

namespace ui {

void addCopyMenu(QLabel* label) {
  label->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(label, &QWidget::customContextMenuRequested, label, [label](const QPoint& pos) {
    const bool hasText = !label->text().isEmpty();
    QMenu menu(label);
    //: In the menu of a value in Item Details: copies the selected part of the value, or all of it.
    QAction* copy = menu.addAction(QCoreApplication::translate("CopyMenu", "&Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(hasText);
    //: In the menu of a value in Item Details: selects the whole value.
    QAction* selectAll = menu.addAction(QCoreApplication::translate("CopyMenu", "Select &All"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(hasText);
    QObject::connect(copy, &QAction::triggered, label, [label] {
      QGuiApplication::clipboard()->setText(label->hasSelectedText() ? label->selectedText() : label->text());
    });
    QObject::connect(selectAll, &QAction::triggered, label, [label] {
      label->setSelection(0, int(label->text().size()));
      // Ctrl+C then copies it, as after selecting with the mouse.
      label->setFocus(Qt::OtherFocusReason);
    });
    menu.exec(label->mapToGlobal(pos));
  });
}

}  // namespace ui
