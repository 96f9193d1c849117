// SPDX-License-Identifier: MIT
// The record handed to GetOpenFileNameA / GetSaveFileNameA.
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Flags.
inline constexpr quint32 OFN_READONLY = 0x1;          // in/out: the read-only box is ticked
inline constexpr quint32 OFN_OVERWRITEPROMPT = 0x2;   // ask before replacing an existing file
inline constexpr quint32 OFN_HIDEREADONLY = 0x4;      // show no read-only box
inline constexpr quint32 OFN_PATHMUSTEXIST = 0x800;   // the chosen file's folder must exist
inline constexpr quint32 OFN_FILEMUSTEXIST = 0x1000;  // the chosen file must exist

// The record's size in its 32-bit form; the calls refuse any other.
inline constexpr quint32 kOpenFileNameSize = 76;

// Texts are 8-bit buffers in the system's encoding (UTF-8) and may hold NUL
// characters. An empty buffer stands for "none". nMaxFile and nMaxFileTitle
// count characters of the wide text, the terminating NUL included.
struct OPENFILENAME {
  quint32 lStructSize = 0;
  // Native handle of the owner window, 0 for none.
  quint32 hwndOwner = 0;
  // Description and pattern parts, each ended by a NUL; an empty description
  // ends the list. Patterns of one pair are separated by ";".
  QByteArray lpstrFilter;
  // 1-based; 0 or out of range selects the first pair.
  quint32 nFilterIndex = 0;
  // In: the proposed file name before the first NUL. Out: the chosen full
  // path, NUL-padded to nMaxFile characters.
  QByteArray lpstrFile;
  quint32 nMaxFile = 0;
  // Out: the chosen file's name without its folder, NUL-padded to
  // nMaxFileTitle characters. Left alone when empty or nMaxFileTitle is 0.
  QByteArray lpstrFileTitle;
  quint32 nMaxFileTitle = 0;
  QByteArray lpstrInitialDir;
  // Caption; empty means "Open" / "Save As".
  QByteArray lpstrTitle;
  quint32 Flags = 0;
  // Added, after a dot, to a typed name that has no extension.
  QByteArray lpstrDefExt;
};
