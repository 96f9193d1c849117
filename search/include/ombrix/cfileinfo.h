// SPDX-License-Identifier: MIT
// One file's record: its names and the details read on first use.
#pragma once

#include <ombrix/cexportlist.h>
#include <ombrix/export.h>

#include <QDateTime>
#include <QString>

#include <memory>

namespace ombrix {

// Records are made by CFileSearch (for each match) and by CFileList::Add;
// callers only receive them, through std::shared_ptr.
//
// FileName() and FullPath() come from the folder entry and never fail. Every
// other getter reads the file's status once, on the first use of any of them,
// and keeps it; a file that is gone by then raises Error 53 naming the path.
// Non-regular files (FIFOs, devices, sockets) are never opened. Symbolic
// links are described themselves, not their targets.
//
// Not thread-safe: use a record on one thread at a time.
class OMBRIX_EXPORT CFileInfo {
 public:
  virtual ~CFileInfo() = default;

  virtual QString FileName() const = 0;
  virtual QString FullPath() const = 0;

  // The ls -l mode string and owner:group ("-rw-r--r-- alice:staff"),
  // followed by ", hidden", ", read-only" (the current user may not write)
  // and ", symbolic link to TARGET" where they apply.
  virtual QString Attributes() const = 0;

  // Birth time where the filesystem records one; otherwise an invalid
  // QDateTime, which means "no value". All three are local times.
  virtual QDateTime TimeCreated() const = 0;
  virtual QDateTime TimeLastAccessed() const = 0;
  virtual QDateTime TimeLastWritten() const = 0;

  // Bytes, 64-bit.
  virtual qint64 Size() const = 0;

  // The shared MIME database's description ("plain text document").
  virtual QString FileType() const = 0;

  // The version in display order; Version1() is empty when there is none.
  // The file's contents are read on the first use of a version part or of
  // ExportTable(), once for the record.
  virtual QString Version1() const = 0;
  virtual QString Version2() const = 0;
  virtual QString Version3() const = 0;
  virtual QString Version4() const = 0;

  virtual std::shared_ptr<CExportList> ExportTable() const = 0;
};

}  // namespace ombrix
