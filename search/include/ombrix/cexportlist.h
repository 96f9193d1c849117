// SPDX-License-Identifier: MIT
// The names a binary file exports.
#pragma once

#include <ombrix/export.h>

#include <QString>

#include <memory>

namespace ombrix {

// One exported name. Reading a name that the file stores out of bounds or
// otherwise unreadably raises Error 321 ("Invalid file format").
class OMBRIX_EXPORT CExportEntry {
 public:
  virtual ~CExportEntry() = default;
  virtual QString Name() const = 0;
};

// The export table of one file, in the file's own table order. Count() is
// the number of entries the file can be trusted to hold; it is 0 for a file
// that exports nothing or is no binary at all. The list is immutable once
// made and may be shared by any number of holders on one thread.
class OMBRIX_EXPORT CExportList {
 public:
  virtual ~CExportList() = default;

  virtual int Count() const = 0;

  // 1-based. An index outside 1..Count() raises Error 5.
  virtual std::shared_ptr<CExportEntry> Item(int index) const = 0;

  // Why the list holds fewer names than the file may export: empty when
  // the whole table was read (or the file is no binary at all); otherwise a
  // text for people, such as the reason the file could not be read or why
  // its table is corrupt. The names read before the problem stay listed.
  virtual QString problem() const { return QString(); }

  // A list with no entries and no problem.
  static std::shared_ptr<CExportList> empty();
};

}  // namespace ombrix
