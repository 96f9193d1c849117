// SPDX-License-Identifier: MIT
// A reusable Open / Save file dialog: set the properties, call Action() once,
// read the results, release the instance.
#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

// All members run on the window thread. Errors are ombrix::Error with source
// "OmbrixFind", thrown to the caller of the member that raised them; the
// class reports nothing itself. Setters keep a copy of their argument.
//
// Texts are wide (QString) here; only the dialog call sees them in the
// system's 8-bit encoding. An empty text and a text never set are the same.
class CCommonDialog {
 public:
  CCommonDialog();

  // Fills in the defaults (filter "All Files" / "*.*", start folder "/",
  // filter index 1), shows the Open dialog when ModeOpen(true) was set and
  // the Save dialog otherwise, modal to the owner window, and returns
  // FileName(): the chosen full path, or the empty text after a cancel (or a
  // failure of the dialog itself), after which FileTitle() and FileDir() keep
  // their previous values.
  //
  // Raises Error 5 before showing anything when FileName is longer than 255
  // characters; Error 5 when the chosen path does not fit the 255-character
  // file buffer (at most 254 characters and its terminator); Error 5 when the
  // file title the dialog returns does not occur in the chosen path, in which
  // case FileName() and FileTitle() already hold the new values and FileDir()
  // keeps its previous one. Defaults filled in stay when Action() fails.
  QString Action();

  // Native handle of the owner window; 0 (the initial value) means none.
  void sethWnd(quint32 SourceHwnd);

  // true: Open dialog. false, and never set: Save dialog.
  void setModeOpen(bool DialogMode);

  // Caption; never set means the dialog's own ("Open" / "Save As").
  void setTitle(const QString& DialogTitle);

  // Before Action(): the proposed file name. After: the chosen full path, or
  // the empty text after a cancel.
  void setFileName(const QString& DefaultFile);
  QString FileName() const;

  // Description / pattern pairs in bar form, e.g. "All Files (*.*)|*.*",
  // several patterns of one pair separated by ";". Stored with every bar
  // replaced by a NUL character; a bar at the start or end gives an empty
  // part there.
  void setFilter(const QString& FilterList);

  // Folder the dialog opens in.
  void setStartDir(const QString& InitialDir);

  // Extension (without the dot) added when the user types a name without
  // one; never set means none.
  void setDefaultExtension(const QString& DefExt);

  // The chosen file's name without its folder, as a QVariant holding a
  // QString; the empty text until a file is chosen.
  QVariant FileTitle() const;

  // The part of FileName() in front of the first occurrence of FileTitle():
  // the folder with its trailing "/", or less when the name also occurs
  // earlier in the path.
  QString FileDir() const;

 private:
  QString ConvertFilter(const QString& text) const;
  void SplitFileDir();
  void ApplyDefaults();

  quint32 m_hWnd = 0;
  qint16 m_Mode = 0;
  QString m_Title;
  QString m_FileName;
  QString m_Filter;
  QString m_StartDir;
  QString m_DefaultExtension;
  QString m_FileTitle;
  QString m_FileDir;
  qint16 m_FilterIndex = 0;
};
