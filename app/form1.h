// SPDX-License-Identifier: MIT
// The search window: a name pattern, a start folder and two options in, the
// matches of one search out, with a running count and a status line.
#pragma once

#include "recordsource.h"

#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>
#include <ombrix/cfilesearch.h>

#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
namespace ui {
class ListBox;
}

// The program's main window. Controls carry their names as objectName().
// Everything runs on the window thread; a search runs inside the Search
// click and its events arrive nested in it, as do any clicks and key presses
// dispatched between its folders.
class Form1 : public QWidget, public ombrix::CFileSearchEvents, public RecordSource {
  Q_OBJECT
 public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // The search of the last Search click; none before the first and after
  // closing.
  const std::shared_ptr<ombrix::CFileSearch>& clsFO() const { return m_clsFO; }
  // Set by any key press in the window, cleared when a search starts.
  bool CancelSearch() const { return m_CancelSearch; }
  // True after a Get Info that chose a file, false after each Search click.
  bool SingleFileMode() const { return m_SingleFileMode; }
  const std::shared_ptr<ombrix::CFileList>& SingleFileList() const { return m_SingleFileList; }
  const std::shared_ptr<ombrix::CFileInfo>& SingleFileInfo() const { return m_SingleFileInfo; }

  QLabel* Label3() const { return m_Label3; }
  QLineEdit* txtSearchCriteria() const { return m_txtSearchCriteria; }
  QPushButton* Command1() const { return m_Command1; }
  QLabel* Label4() const { return m_Label4; }
  QLineEdit* txtSearchPath() const { return m_txtSearchPath; }
  QPushButton* cmdFileInfo() const { return m_cmdFileInfo; }
  QCheckBox* chkIncludeSubFolders() const { return m_chkIncludeSubFolders; }
  QCheckBox* chkLocalDrivesOnly() const { return m_chkLocalDrivesOnly; }
  QLabel* Label2() const { return m_Label2; }
  ui::ListBox* List1() const { return m_List1; }
  QLabel* lblFileCount() const { return m_lblFileCount; }
  QLabel* lblCaption() const { return m_lblCaption; }
  QLabel* Label1() const { return m_Label1; }

  // The record the details window shows: the Get Info record in single-file
  // mode, else the record of the last search whose FullPath() is the
  // selected row's text (none when nothing matches). Throws Error 91 when
  // there has been no search.
  std::shared_ptr<ombrix::CFileInfo> CurrentFileInfo() override;

  // The search run. Errors are reported in a message box; the window is
  // idle again when it returns.
  void Command1_Click();
  // Get Info: picks one file in the Open dialog and shows its details.
  void cmdFileInfo_Click();
  // Shows the details of the selected row; returns when they are closed.
  void List1_DblClick();

  // The selected row's actions, also on its context menu. Open and Open
  // Containing Folder hand the file, or its folder, to the desktop's
  // default application, or say in a warning box, naming the path, that
  // the desktop has none; Copy Path (Ctrl+C in the list) puts the path on
  // the clipboard; Properties shows its details.
  void List1_Open();
  void List1_OpenContainingFolder();
  void List1_CopyPath();
  void List1_ContextMenu(int row, const QPoint& globalPos);

  void clsFO_Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo);
  void clsFO_SearchStatus(const QString& CurrentFolder, bool& Cancel);
  void Form_KeyDown(int KeyCode, Qt::KeyboardModifiers Shift);
  // Never refuses: releases the search and the Get Info list.
  void Form_QueryUnload(bool& Cancel, int UnloadMode);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Found(const std::shared_ptr<ombrix::CFileInfo>& FileInfo) override;
  void SearchStatus(const QString& CurrentFolder, bool& Cancel) override;

  void createControls();
  void createResultActions();
  // "Found " + count + " file(s).", the count in decimal without grouping.
  static QString foundText(int count);
  QLabel* createLabel(const char* name, const QString& text, int left, int top, int width, int height);
  QLineEdit* createTextBox(const char* name, const QString& text, int left, int top, int width, int height);
  QPushButton* createButton(const char* name, const QString& text, int left, int top, int width, int height);
  QCheckBox* createCheckBox(const char* name, const QString& text, int left, int top, int width, int height);
  // Disconnects and lets go of the current search; a search still running
  // stops at its next folder.
  void releaseSearch();
  // Bring the count and the status up to date with the search; repaintNow
  // runs them once a frame rather than at every match and folder.
  void showFileCount();
  void showSearchStatus();

  std::shared_ptr<ombrix::CFileSearch> m_clsFO;
  // m_clsFO is inside Search().
  bool m_searching = false;
  bool m_CancelSearch = false;
  bool m_SingleFileMode = false;
  std::shared_ptr<ombrix::CFileList> m_SingleFileList;
  std::shared_ptr<ombrix::CFileInfo> m_SingleFileInfo;
  // The folder of the last SearchStatus, for showSearchStatus.
  QString m_statusFolder;

  QLabel* m_Label3 = nullptr;
  QLineEdit* m_txtSearchCriteria = nullptr;
  QPushButton* m_Command1 = nullptr;
  QLabel* m_Label4 = nullptr;
  QLineEdit* m_txtSearchPath = nullptr;
  QPushButton* m_cmdFileInfo = nullptr;
  QCheckBox* m_chkIncludeSubFolders = nullptr;
  QCheckBox* m_chkLocalDrivesOnly = nullptr;
  QLabel* m_Label2 = nullptr;
  ui::ListBox* m_List1 = nullptr;
  QLabel* m_lblFileCount = nullptr;
  QLabel* m_lblCaption = nullptr;
  QLabel* m_Label1 = nullptr;

  QAction* m_actOpen = nullptr;
  QAction* m_actOpenContainingFolder = nullptr;
  QAction* m_actCopyPath = nullptr;
  QAction* m_actProperties = nullptr;
};
