// SPDX-License-Identifier: MIT
// Get Info: one file picked in the Open dialog, shown without a search.
#include "ccommondialog.h"
#include "errorreport.h"
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"

#include <QLabel>

void Form1::cmdFileInfo_Click() {
  try {
    // A running search would go on adding rows to the list cleared here,
    // whose double-click would then show the chosen file: it stops first,
    // as it does for a Search click nested in it.
    if (m_searching) releaseSearch();
    m_List1->clear();

    CCommonDialog dialog;
    // xcb window ids fit the 32 bits the dialog record carries.
    dialog.sethWnd(quint32(winId()));
    dialog.setStartDir(ui::currentDirectory());
    dialog.setTitle(tr("Please select a file to view details"));
    dialog.setFilter(tr("All Files (*.*)") + QStringLiteral("|*.*"));
    dialog.setModeOpen(true);
    const QString chosen = dialog.Action();

    if (!chosen.isEmpty()) {
      m_SingleFileList = std::make_shared<ombrix::CFileList>();
      // Assigned only once Add has succeeded: a failed Add leaves the
      // previous record and mode in place.
      m_SingleFileInfo = m_SingleFileList->Add(chosen);
      m_SingleFileMode = true;
      frmItemDetails::showFor(*this, this);
    }
  } catch (...) {
    reportCurrentException(this);
  }
  m_lblCaption->setVisible(false);
}
