// SPDX-License-Identifier: MIT
// What a desktop user does with a row of the results: open it, open its
// folder, copy its path, see its properties.
#include "errorreport.h"
#include "form1.h"
#include "toolkit.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

void Form1::createResultActions() {
  //: Result row menu: opens the file with the desktop's default application for it (a verb).
  m_actOpen = new QAction(tr("Open"), this);
  //: Result row menu: opens the folder that holds the file, in the desktop's file manager.
  m_actOpenContainingFolder = new QAction(tr("Open Containing Folder"), this);
  //: Result row menu: puts the file's full path on the clipboard.
  m_actCopyPath = new QAction(tr("Copy Path"), this);
  //: Result row menu: shows the file's details (name, size, type, version, times, exported names).
  m_actProperties = new QAction(tr("Properties"), this);
  // Ctrl+C in the list, and shown beside the menu entry.
  m_actCopyPath->setShortcut(QKeySequence::Copy);
  m_actCopyPath->setShortcutContext(Qt::WidgetShortcut);
  m_List1->addAction(m_actCopyPath);

  connect(m_actOpen, &QAction::triggered, this, &Form1::List1_Open);
  connect(m_actOpenContainingFolder, &QAction::triggered, this, &Form1::List1_OpenContainingFolder);
  connect(m_actCopyPath, &QAction::triggered, this, &Form1::List1_CopyPath);
  connect(m_actProperties, &QAction::triggered, this, &Form1::List1_DblClick);
  connect(m_List1, &ui::ListBox::rowMenuRequested, this, &Form1::List1_ContextMenu);
}

void Form1::List1_ContextMenu(int, const QPoint& globalPos) {
  // The list has made the row the selected one; every action works on it.
  QMenu menu(this);
  menu.addAction(m_actOpen);
  menu.addAction(m_actOpenContainingFolder);
  menu.addSeparator();
  menu.addAction(m_actCopyPath);
  menu.addSeparator();
  menu.addAction(m_actProperties);
  menu.exec(globalPos);
}

void Form1::List1_Open() {
  const QString path = m_List1->selectedText();
  if (path.isEmpty() || QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  //: Shown when the desktop has no application set up for the file, which the next line names.
  ui::warningBox(this, tr("No application is set up to open this file:") + QLatin1Char('\n') + path, kProgramSource);
}

void Form1::List1_OpenContainingFolder() {
  const QString path = m_List1->selectedText();
  if (path.isEmpty()) return;
  const QString folder = QFileInfo(path).absolutePath();
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return;
  //: Shown when the desktop has no file manager set up, for the folder the next line names.
  ui::warningBox(this, tr("No application is set up to open this folder:") + QLatin1Char('\n') + folder,
                 kProgramSource);
}

void Form1::List1_CopyPath() { m_List1->copySelected(); }
