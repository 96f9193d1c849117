// SPDX-License-Identifier: MIT
#include "errorreport.h"
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"

std::shared_ptr<ombrix::CFileInfo> Form1::CurrentFileInfo() {
  if (m_SingleFileMode) return m_SingleFileInfo;
  if (!m_clsFO) throw ombrix::Error(ombrix::kNoObject, tr("No search has been made"), kProgramSource);
  // With no row selected the key is the empty text, which names no record.
  return m_clsFO->Files()->Item(m_List1->selectedText());
}

void Form1::List1_DblClick() { frmItemDetails::showFor(*this, this); }
