// SPDX-License-Identifier: MIT
#include "filedialogapi.h"

#include "toolkit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QStringList>

namespace {

thread_local quint32 t_lastError = 0;

// Texts in the record end at their first NUL, or at the buffer's end.
QString textOf(const QByteArray& buffer) {
  const qsizetype nul = buffer.indexOf('\0');
  return QString::fromLocal8Bit(nul < 0 ? buffer : buffer.left(nul));
}

// The pairs of a NUL-separated filter list, up to the first empty
// description, as Qt name filters ("Text files (*.txt *.text)").
QStringList nameFilters(const QByteArray& list) {
  QStringList parts = QString::fromLocal8Bit(list).split(QChar(0));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      // Here "*.*" means every file; Qt would only match names with a dot.
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
      if (!pattern.isEmpty()) patterns << pattern;
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

// Qt's dialog checks that an opened file exists, but not that the folder of
// a typed name does.
class FileDialog : public QFileDialog {
 public:
  FileDialog(QWidget* owner, quint32 flags) : QFileDialog(owner), m_flags(flags) {}

  void accept() override {
    if (m_flags & OFN_PATHMUSTEXIST) {
      const QString chosen = selectedFiles().value(0);
      const QFileInfo info(chosen);
      if (!chosen.isEmpty() && !info.isDir() && !QFileInfo(info.absolutePath()).isDir()) {
        QMessageBox::warning(
            this, windowTitle(),
            QCoreApplication::translate("FileDialog", "%1\nPath does not exist.\nCheck the path and try again.")
                .arg(info.absolutePath()));
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  quint32 m_flags;
};

// Writes text NUL-padded to capacity characters; false when it does not fit
// with its terminator.
bool writeBuffer(QByteArray& buffer, quint32 capacity, const QString& text) {
  if (quint32(text.size()) >= capacity) return false;
  buffer = (text + QString(qsizetype(capacity) - text.size(), QChar(0))).toLocal8Bit();
  return true;
}

qint32 present(OPENFILENAME* ofn, bool open) {
  t_lastError = 0;
  if (ofn == nullptr || ofn->lStructSize != kOpenFileNameSize) {
    t_lastError = CDERR_STRUCTSIZE;
    return 0;
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    t_lastError = CDERR_INITIALIZATION;
    return 0;
  }

  QWidget* owner = ofn->hwndOwner != 0 ? QWidget::find(WId(ofn->hwndOwner)) : nullptr;
  FileDialog dialog(owner, ofn->Flags);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // In the owner's font, as the program's other windows, and large enough
  // for the columns of its file list to be read: 640 x 420 at 96 dpi.
  dialog.setFont(owner ? owner->window()->font() : ui::windowFont());
  dialog.resize(dialog.sizeHint().expandedTo(QSize(ui::twipsToPixels(9600), ui::twipsToPixels(6300))));
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open && (ofn->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, open || !(ofn->Flags & OFN_OVERWRITEPROMPT));

  const QString title = textOf(ofn->lpstrTitle);
  dialog.setWindowTitle(!title.isEmpty() ? title : open ? QFileDialog::tr("Open") : QFileDialog::tr("Save As"));

  const QStringList filters = nameFilters(ofn->lpstrFilter);
  if (!filters.isEmpty()) {
    // The combo box shows the descriptions alone, as they were written.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    const quint32 index = ofn->nFilterIndex;
    dialog.selectNameFilter(filters.value(index >= 1 && index <= quint32(filters.size()) ? index - 1 : 0));
  }

  const QString initialDir = textOf(ofn->lpstrInitialDir);
  if (!initialDir.isEmpty()) dialog.setDirectory(initialDir);
  const QString proposed = textOf(ofn->lpstrFile);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  dialog.setDefaultSuffix(textOf(ofn->lpstrDefExt));

  QCheckBox* readOnly = nullptr;
  if (!(ofn->Flags & OFN_HIDEREADONLY)) {
    readOnly = new QCheckBox(QCoreApplication::translate("FileDialog", "Open as &read-only"), &dialog);
    readOnly->setObjectName(QStringLiteral("readOnlyBox"));
    readOnly->setChecked(ofn->Flags & OFN_READONLY);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      grid->addWidget(readOnly, grid->rowCount(), 0, 1, -1);
    }
  }

  if (dialog.exec() != QDialog::Accepted) return 0;
  const QString path = dialog.selectedFiles().value(0);
  if (path.isEmpty()) return 0;

  if (!writeBuffer(ofn->lpstrFile, ofn->nMaxFile, path)) {
    t_lastError = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  if (!ofn->lpstrFileTitle.isEmpty() && ofn->nMaxFileTitle > 0 &&
      !writeBuffer(ofn->lpstrFileTitle, ofn->nMaxFileTitle, QFileInfo(path).fileName())) {
    t_lastError = FNERR_BUFFERTOOSMALL;
    return 0;
  }
  if (readOnly != nullptr) {
    ofn->Flags = readOnly->isChecked() ? ofn->Flags | OFN_READONLY : ofn->Flags & ~OFN_READONLY;
  }
  return 1;
}

class SystemPresenter final : public FileDialogPresenter {
 public:
  qint32 GetOpenFileNameA(OPENFILENAME& ofn) override { return ::GetOpenFileNameA(&ofn); }
  qint32 GetSaveFileNameA(OPENFILENAME& ofn) override { return ::GetSaveFileNameA(&ofn); }
  quint32 CommDlgExtendedError() override { return ::CommDlgExtendedError(); }
};

SystemPresenter g_systemPresenter;
FileDialogPresenter* g_presenter = nullptr;

}  // namespace

qint32 GetOpenFileNameA(OPENFILENAME* ofn) { return present(ofn, true); }

qint32 GetSaveFileNameA(OPENFILENAME* ofn) { return present(ofn, false); }

quint32 CommDlgExtendedError() { return t_lastError; }

FileDialogPresenter& fileDialogPresenter() { return g_presenter != nullptr ? *g_presenter : g_systemPresenter; }

FileDialogPresenter* setFileDialogPresenter(FileDialogPresenter* presenter) {
  FileDialogPresenter* previous = g_presenter;
  g_presenter = presenter;
  return previous;
}
