// SPDX-License-Identifier: MIT
/// \file
/// One file's record: its names, and the details read on first use.
#pragma once

#include <ombrix/cexportlist.h>
#include <ombrix/export.h>

#include <QDateTime>
#include <QString>

#include <memory>

namespace ombrix {

/// The record of one folder entry: a file, a folder, a symbolic link or
/// any other kind.
///
/// The library makes records for the matches of a CFileSearch and in
/// CFileList::Add(); callers receive them through std::shared_ptr, and a
/// record lives as long as any holder keeps it. A program may also
/// implement the interface itself, to put records of its own into a
/// CFileList.
///
/// FileName() and FullPath() come from the folder entry and never fail.
/// Every other getter needs the entry's status, which is read once, on the
/// first use of any of them (at once, for a record made by
/// CFileList::Add()), and kept: later calls describe the entry as it was
/// then. When the entry is gone by then, or the system refuses to describe
/// it, the getter raises Error kFileNotFound (53) naming the path, and
/// nothing is kept, so a later call tries again.
///
/// A symbolic link is described itself, not its target, except by the
/// version getters and ExportTable(), which read the file the link leads
/// to. FIFOs, devices and sockets are never opened, nor are the files of
/// proc, sysfs, debugfs, tracefs, securityfs, cgroup, bpf and the other
/// filesystems whose contents the kernel makes as they are read (reading
/// /proc/kmsg takes messages from whoever else waits for them): such a
/// file has no version and no exports, and its type comes from its name.
///
/// Not thread-safe, although every getter is const: the details are filled
/// in on first use. Use a record on one thread at a time.
class OMBRIX_EXPORT CFileInfo {
 public:
  /// Destroys the record once its last holder lets go.
  virtual ~CFileInfo() = default;

  /// Returns the entry's name, the last component of FullPath(); "/" for
  /// the root. Reads nothing from disk.
  virtual QString FileName() const = 0;
  /// Returns the entry's absolute path: for a match, the search's start
  /// folder as it was given (made absolute, trailing separators dropped)
  /// and the folders below it; for CFileList::Add(), the path cleaned as
  /// that says. Reads nothing from disk.
  virtual QString FullPath() const = 0;

  /// Returns the ls -l mode string and owner:group
  /// ("-rw-r--r-- alice:staff"), followed by ", hidden" (the name starts
  /// with a dot), ", read-only" (the current user may not write it) and
  /// ", symbolic link to TARGET" where they apply. An owner or group the
  /// system cannot name is given as its number.
  virtual QString Attributes() const = 0;

  /// Returns the birth time, where the filesystem records one; otherwise
  /// an invalid QDateTime, which means "no value". Like the other two
  /// times, a local time to the millisecond.
  virtual QDateTime TimeCreated() const = 0;
  /// Returns the time of the last access; an invalid QDateTime when the
  /// filesystem reports none.
  virtual QDateTime TimeLastAccessed() const = 0;
  /// Returns the time of the last change of the contents; an invalid
  /// QDateTime when the filesystem reports none.
  virtual QDateTime TimeLastWritten() const = 0;

  /// Returns the size in bytes, 64-bit, as the system reports it; for a
  /// symbolic link, the length of the path it holds.
  virtual qint64 Size() const = 0;

  /// Returns the shared MIME database's description of the entry
  /// ("plain text document"), or the MIME type's name where the database
  /// has no description. A regular file is judged by its name and its
  /// first bytes, or by its name alone when it cannot be opened or is made
  /// by the kernel as it is read (see above); any other entry by its kind
  /// ("folder", "symbolic link"). Found once, then kept.
  virtual QString FileType() const = 0;

  /// Returns the first part of the version, in display order; empty when
  /// the file has none. A PE image's version is the file version of its
  /// version resource; an ELF shared object's is the numbers after ".so."
  /// in its real name, padded with "0" to four parts ("libz.so.1.2.13"
  /// gives 1, 2, 13, 0). Any other file has none.
  ///
  /// The file's contents are read on the first use of a version part or of
  /// ExportTable(), once for the record, from the very file whose status
  /// the record read: through the entry it held open since then, or, when
  /// too many records in the process hold one, through the path, and only
  /// if the entry there is still that file, unchanged. Raises Error
  /// kFileNotFound (53) when a regular file is gone, replaced or changed by
  /// then; nothing is kept, so a later call tries again. Nothing else
  /// raises: a file that cannot be read and a dangling link have no version
  /// and no exports, and a corrupt file has what could be read of them;
  /// CExportList::problem() says why.
  virtual QString Version1() const = 0;
  /// Returns the second part of the version; as Version1().
  virtual QString Version2() const = 0;
  /// Returns the third part of the version; as Version1().
  virtual QString Version3() const = 0;
  /// Returns the fourth part of the version; as Version1().
  virtual QString Version4() const = 0;

  /// Returns the names the file exports, never null: for an ELF file what
  /// `nm -D --defined-only` lists, for a PE image its export directory,
  /// and an empty list for anything else. Read with the version parts, with
  /// the same errors; every call returns the same list.
  virtual std::shared_ptr<CExportList> ExportTable() const = 0;

  /// Returns the exported names that made this record a match of a search
  /// with an export pattern (CSearchOptions::exportPattern), never null: the
  /// names of the file's export table that match the pattern, in the
  /// table's order, as the search read them while it walked. An empty list
  /// for a record of any other search, or not made by a search. Reads
  /// nothing from disk and never raises, so it may differ from what
  /// ExportTable(), read later, lists when the file has changed since. The
  /// default returns CExportList::empty().
  virtual std::shared_ptr<CExportList> matchedExports() const;
};

}  // namespace ombrix
