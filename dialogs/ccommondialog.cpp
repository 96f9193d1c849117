// SPDX-License-Identifier: MIT
#include "ccommondialog.h"

#include "filedialogapi.h"

#include <ombrix/error.h>

#include <QCoreApplication>

namespace {

// Turns stored dialog settings into an OPENFILENAME record, has the current presenter show an Open
// or Save dialog, and reads the answer back out of the same record. The setters only store values;
// Action() does the work, filling in defaults first, then building the record, then splitting the
// chosen path into folder and title. The chosen path replaces the proposed one in m_FileName, so a
// second Action() on the same object starts from the previous result.
const QString kSource = QStringLiteral("OmbrixFind");

// Characters in each of the file and file-title buffers, terminator included.
constexpr int kBufferChars = 255;

QString beforeFirstNul(const QString& buffer) {
  const qsizetype nul = buffer.indexOf(QChar(0));
  return nul < 0 ? buffer : buffer.left(nul);
}

}  // namespace

CCommonDialog::CCommonDialog() = default;

QString CCommonDialog::Action() {
  ApplyDefaults();

  // This bound keeps the padding count for lpstrFile from going negative: a 10-character name is
  // followed by 245 NULs, a 255-character one by none.
  if (m_FileName.size() > kBufferChars) {
    throw ombrix::Error(
        ombrix::kInvalidArgument,
        QCoreApplication::translate("CCommonDialog", "The file name is longer than %1 characters").arg(kBufferChars),
        kSource);
  }

  OPENFILENAME ofn;
  ofn.lStructSize = kOpenFileNameSize;
  ofn.hwndOwner = m_hWnd;
  // The converted filter has NULs only between its parts, so the two added here end the last
  // pattern and then the list.
  ofn.lpstrFilter = (m_Filter + QChar(0) + QChar(0)).toLocal8Bit();
  ofn.nFilterIndex = quint32(m_FilterIndex);
  ofn.lpstrFile = (m_FileName + QString(kBufferChars - m_FileName.size(), QChar(0))).toLocal8Bit();
  ofn.nMaxFile = kBufferChars;
  // The buffer must not be empty: the system presenter writes a file title only into one that
  // already has content, and SplitFileDir() needs that title.
  ofn.lpstrFileTitle = QString(kBufferChars, QChar(0)).toLocal8Bit();
  ofn.nMaxFileTitle = kBufferChars;
  ofn.lpstrInitialDir = m_StartDir.toLocal8Bit();
  ofn.lpstrTitle = m_Title.toLocal8Bit();
  ofn.lpstrDefExt = m_DefaultExtension.toLocal8Bit();

  FileDialogPresenter& presenter = fileDialogPresenter();
  const bool open = m_Mode == 1;
  if (open) {
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  } else {
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  }
  const qint32 chosen = open ? presenter.GetOpenFileNameA(ofn) : presenter.GetSaveFileNameA(ofn);

  if (chosen == 0) {
    // An empty answer means "cancelled"; a path we could not hold must not
    // pass for one.
    if (presenter.CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      // Thrown before m_FileName is cleared, so the proposed name survives this failure but not a
      // cancel.
      throw ombrix::Error(
          ombrix::kInvalidArgument,
          QCoreApplication::translate("CCommonDialog", "The chosen path does not fit the %1-character file buffer")
              .arg(kBufferChars),
          kSource);
    }
    m_FileName.clear();
    return m_FileName;
  }

  const QString fileBuffer = QString::fromLocal8Bit(ofn.lpstrFile);
  // Without a NUL the answer is ignored and m_FileName, still the proposed name, is returned.
  if (fileBuffer.contains(QChar(0))) {
    m_FileName = beforeFirstNul(fileBuffer);
    m_FileTitle = beforeFirstNul(QString::fromLocal8Bit(ofn.lpstrFileTitle));
    // Reads both members set just above, so it has to come last.
    SplitFileDir();
  }
  return m_FileName;
}

void CCommonDialog::sethWnd(quint32 SourceHwnd) { m_hWnd = SourceHwnd; }

void CCommonDialog::setModeOpen(bool DialogMode) { m_Mode = DialogMode ? 1 : 0; }

void CCommonDialog::setTitle(const QString& DialogTitle) { m_Title = DialogTitle; }

void CCommonDialog::setFileName(const QString& DefaultFile) { m_FileName = DefaultFile; }

QString CCommonDialog::FileName() const { return m_FileName; }

void CCommonDialog::setFilter(const QString& FilterList) { m_Filter = ConvertFilter(FilterList); }

void CCommonDialog::setStartDir(const QString& InitialDir) { m_StartDir = InitialDir; }

void CCommonDialog::setDefaultExtension(const QString& DefExt) { m_DefaultExtension = DefExt; }

QVariant CCommonDialog::FileTitle() const { return QVariant(m_FileTitle); }

QString CCommonDialog::FileDir() const { return m_FileDir; }

QString CCommonDialog::ConvertFilter(const QString& text) const {
  QString converted = text;
  converted.replace(QLatin1Char('|'), QChar(0));
  return converted;
}

void CCommonDialog::SplitFileDir() {
  // With "/home/a.txt" and "a.txt" the match is at 6, which leaves "/home/".
  const qsizetype at = m_FileName.indexOf(m_FileTitle);
  if (at < 0) {
    throw ombrix::Error(ombrix::kInvalidArgument,
                        // A plain literal, as lupdate reads it.
                        // NOLINTNEXTLINE(modernize-raw-string-literal)
                        QCoreApplication::translate("CCommonDialog", "The file title \"%1\" does not occur in \"%2\"")
                            .arg(m_FileTitle, m_FileName),
                        kSource);
  }
  m_FileDir = m_FileName.left(at);
}

void CCommonDialog::ApplyDefaults() {
  // m_Filter holds the NUL-separated form, so the default passes through ConvertFilter() just as a
  // caller's filter does.
  if (m_Filter.isEmpty()) m_Filter = ConvertFilter(QStringLiteral("All Files|*.*"));
  if (m_StartDir.isEmpty()) m_StartDir = QStringLiteral("/");
  if (m_FilterIndex == 0) m_FilterIndex = 1;
}
