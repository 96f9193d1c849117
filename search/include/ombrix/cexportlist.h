// SPDX-License-Identifier: MIT
/// \file
/// The names a binary file exports.
#pragma once

#include <ombrix/export.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace ombrix {

/// One name of an export table, as CExportList::Item() hands it out.
///
/// An entry keeps the list it came from alive, so it stays valid after
/// every other holder of the list has let go. Immutable.
class OMBRIX_EXPORT CExportEntry {
 public:
  /// Destroys the entry; the list it came from lives on while others hold it.
  virtual ~CExportEntry() = default;

  /// Returns the exported name, with the file's bytes decoded as file names
  /// are (see decodeName()), so that encodeName() gives them back exactly.
  /// Raises Error kInvalidFileFormat (321) when the file lists the entry but
  /// its name cannot be read, for one when it lies outside the file; asking
  /// again raises the same.
  virtual QString Name() const = 0;
};

/// The export table of one file, in the order of the file's own table.
///
/// A list is complete when it is made and never changes after that, so it
/// may be held by any number of owners and read while the file changes or
/// goes away. Use a list and its entries on one thread at a time.
class OMBRIX_EXPORT CExportList {
 public:
  /// Destroys the list once its last holder, entries included, lets go.
  virtual ~CExportList() = default;

  /// Returns the number of entries the file can be trusted to hold. It is 0
  /// for a file that exports nothing, is no binary at all, or could not be
  /// read. Never raises.
  virtual int Count() const = 0;

  /// Returns entry index, counting from 1, as a new object on each call.
  /// Raises Error kInvalidArgument (5) for an index outside 1 to Count();
  /// the list is unchanged.
  virtual std::shared_ptr<CExportEntry> Item(int index) const = 0;

  /// Calls visit(index, bytes) for each entry from first to last, counting
  /// from 1, in order: bytes are the entry's name as the file stores it (the
  /// bytes that Name() decodes), or no value for an entry whose Name()
  /// raises. For going through many names, or writing them out as bytes,
  /// without an entry object or a text made for each. The bytes are valid
  /// during that call of visit only; when visit returns false, no further
  /// entry is visited. What visit throws passes out unchanged.
  ///
  /// Raises Error kInvalidArgument (5), visiting nothing, when first or last
  /// lies outside 1 to Count(); a range with last before first visits
  /// nothing and raises nothing.
  virtual void visitNames(int first, int last,
                          const std::function<bool(int index, std::optional<std::string_view> bytes)>& visit) const;

  /// Returns why the list holds fewer names than the file may export: empty
  /// when the whole table was read (or the file is no binary at all);
  /// otherwise a text for people, such as the reason the file could not be
  /// read or why its table is corrupt. The names read before the problem
  /// stay listed. Never raises.
  virtual QString problem() const { return QString(); }

  /// Returns a list with no entries and no problem. Every call returns the
  /// same shared list.
  static std::shared_ptr<CExportList> empty();
};

}  // namespace ombrix
