// SPDX-License-Identifier: MIT
// A stand-in for the Open / Save dialogs: keeps the record it is handed and
// answers as a user (or a failing dialog) would.
#pragma once

#include "filedialogapi.h"

#include <QString>

#include <optional>

class PresenterDouble final : public FileDialogPresenter {
 public:
  // The answer. When result is nonzero, the chosen path and title are
  // written NUL-padded to the buffers' capacities, or the raw bytes when
  // given.
  qint32 result = 0;
  quint32 extendedError = 0;
  QString chosenPath;
  QString chosenTitle;
  std::optional<QByteArray> rawFile;
  std::optional<QByteArray> rawTitle;

  // What was asked.
  int calls = 0;
  bool open = false;
  OPENFILENAME seen;

  // Answers with a choice of path whose file name part is title.
  void choose(const QString& path, const QString& title) {
    result = 1;
    chosenPath = path;
    chosenTitle = title;
  }

  qint32 GetOpenFileNameA(OPENFILENAME& ofn) override { return answer(ofn, true); }
  qint32 GetSaveFileNameA(OPENFILENAME& ofn) override { return answer(ofn, false); }
  quint32 CommDlgExtendedError() override { return extendedError; }

  static QByteArray padded(const QString& text, int capacity) {
    return (text + QString(capacity - text.size(), QChar(0))).toLocal8Bit();
  }

 private:
  qint32 answer(OPENFILENAME& ofn, bool openMode) {
    ++calls;
    open = openMode;
    seen = ofn;
    if (result != 0) {
      ofn.lpstrFile = rawFile ? *rawFile : padded(chosenPath, int(ofn.nMaxFile));
      ofn.lpstrFileTitle = rawTitle ? *rawTitle : padded(chosenTitle, int(ofn.nMaxFileTitle));
    }
    return result;
  }
};

// Puts a presenter in place for one scope.
class ScopedPresenter {
 public:
  explicit ScopedPresenter(FileDialogPresenter& presenter) : m_previous(setFileDialogPresenter(&presenter)) {}
  ~ScopedPresenter() { setFileDialogPresenter(m_previous); }
  ScopedPresenter(const ScopedPresenter&) = delete;
  ScopedPresenter& operator=(const ScopedPresenter&) = delete;

 private:
  FileDialogPresenter* m_previous;
};
