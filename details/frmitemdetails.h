// SPDX-License-Identifier: MIT
// The modal "Item Details" window: one file record's names, attributes,
// size, type, version, times and exported names.
#pragma once

#include "recordsource.h"

#include <ombrix/cfileinfo.h>

#include <QDialog>
#include <QHash>

#include <array>
#include <memory>

class QLabel;
class QKeyEvent;
namespace ui {
class ListBox;
}

// Built afresh for each showing. The constructor is the load handler: it asks
// source for the current record, holds it, and fills the fields and the
// export list from it. Any error while loading (including none being
// returned) stops loading silently: fields filled so far keep their text, the
// others stay empty, the export names read so far stay listed and the export
// list is disabled. No error leaves the constructor.
//
// Each value can be selected and copied (with the mouse and Ctrl+C, or from
// its context menu: Copy, Select All), shows its whole text as a tool tip
// when it is wider than its box, and is named for screen readers by its
// caption and value ("File Name: libz.so.1"). The export list reads the
// names from the record's table as they are shown, so a table of millions
// costs nothing more. Escape or the close box closes the window, which
// releases the record and its table.
class frmItemDetails : public QDialog {
  Q_OBJECT
 public:
  frmItemDetails(RecordSource& source, QWidget* owner);
  ~frmItemDetails() override;

  // Builds one, shows it modally, owned by and centred on owner, and returns
  // after it has closed.
  static void showFor(RecordSource& source, QWidget* owner);

  // The caption labels, 0 to 8.
  QLabel* Label1(int index) const { return m_Label1.at(index); }
  QLabel* lblFileName() const { return m_lblFileName; }
  QLabel* lblFullPath() const { return m_lblFullPath; }
  QLabel* lblAttributes() const { return m_lblAttributes; }
  QLabel* lblSize() const { return m_lblSize; }
  QLabel* lblFileType() const { return m_lblFileType; }
  QLabel* lblVersion() const { return m_lblVersion; }
  QLabel* lblTimeCreated() const { return m_lblTimeCreated; }
  QLabel* lblTimeLastAccessed() const { return m_lblTimeLastAccessed; }
  QLabel* lblTimeLastWritten() const { return m_lblTimeLastWritten; }
  QLabel* Label2() const { return m_Label2; }
  ui::ListBox* lstExportTable() const { return m_lstExportTable; }

  // The record shown; none before loading sets it and after closing.
  const std::shared_ptr<ombrix::CFileInfo>& ItemInfo() const { return m_ItemInfo; }

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createControls();
  QLabel* createCaption(int index, const QString& caption, int top, int width);
  QLabel* createValue(const char* name, QLabel* caption, int top, int width);
  // Fills a value label, with its tool tip and accessible name.
  void showValue(QLabel* value, const QString& text);
  void Form_Load(RecordSource& source);
  void Form_QueryUnload();

  std::array<QLabel*, 9> m_Label1{};
  QLabel* m_lblFileName = nullptr;
  QLabel* m_lblFullPath = nullptr;
  QLabel* m_lblAttributes = nullptr;
  QLabel* m_lblSize = nullptr;
  QLabel* m_lblFileType = nullptr;
  QLabel* m_lblVersion = nullptr;
  QLabel* m_lblTimeCreated = nullptr;
  QLabel* m_lblTimeLastAccessed = nullptr;
  QLabel* m_lblTimeLastWritten = nullptr;
  QLabel* m_Label2 = nullptr;
  ui::ListBox* m_lstExportTable = nullptr;
  QHash<const QLabel*, QLabel*> m_captions;  // value label -> its caption

  std::shared_ptr<ombrix::CFileInfo> m_ItemInfo;
};
