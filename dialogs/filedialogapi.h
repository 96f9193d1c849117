// SPDX-License-Identifier: MIT
// The Open and Save dialog calls, presented with Qt's own file dialog
// widgets, and the seam through which CCommonDialog reaches them.
#pragma once

#include "openfilename.h"

// Extended error codes, read with CommDlgExtendedError() after a call
// returned 0. 0 means the user cancelled.
inline constexpr quint32 CDERR_STRUCTSIZE = 0x0001;      // lStructSize is not 76
inline constexpr quint32 CDERR_INITIALIZATION = 0x0002;  // no application object to show a dialog with
inline constexpr quint32 FNERR_BUFFERTOOSMALL = 0x3003;  // the chosen path does not fit lpstrFile

// Show a modal Open / Save dialog configured from ofn. On a choice they write
// the chosen path and file name into lpstrFile and lpstrFileTitle (and the
// read-only box's state into Flags when the box is shown) and return
// nonzero. On a cancel, or a failure, they return 0 and leave lpstrFile
// alone. Window thread only.
qint32 GetOpenFileNameA(OPENFILENAME* ofn);
qint32 GetSaveFileNameA(OPENFILENAME* ofn);

// Why the last call on this thread returned 0.
quint32 CommDlgExtendedError();

// What CCommonDialog calls to present a dialog. Tests put a double in its
// place with setFileDialogPresenter().
class FileDialogPresenter {
 public:
  virtual ~FileDialogPresenter() = default;
  virtual qint32 GetOpenFileNameA(OPENFILENAME& ofn) = 0;
  virtual qint32 GetSaveFileNameA(OPENFILENAME& ofn) = 0;
  virtual quint32 CommDlgExtendedError() = 0;
};

// The presenter in use: the one set last, or the one that calls the
// functions above.
FileDialogPresenter& fileDialogPresenter();

// Puts presenter in place (nullptr: the real dialogs) and returns the one it
// replaces, or nullptr when that was the real one. The caller keeps
// ownership.
FileDialogPresenter* setFileDialogPresenter(FileDialogPresenter* presenter);
