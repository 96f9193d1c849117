// SPDX-License-Identifier: MIT
/// \file
/// What a search selects beyond the names it looks for: entry types, sizes,
/// times, names it leaves out, how deep it goes and what files export.
#pragma once

#include <ombrix/export.h>

#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace ombrix {

/// The filters of a CFileSearch, set with CFileSearch::setOptions().
///
/// A plain value: copy it, change what you need and hand it over, for one
/// with designated initializers (`{.types = CSearchOptions::File, .minSize =
/// 1 << 20}`). A default-made value filters nothing, so that a search
/// reports what it reported before there were options: every entry but a
/// folder whose name matches the pattern.
///
/// A match is an entry that passes every filter set: its name matches the
/// search's pattern, and no excludedNames pattern; its type is among types;
/// it lies no deeper than maxDepth; its size and last change fall within
/// the bounds; and, with an exportPattern, it is a file that exports a
/// matching name. The walk applies the filters on its listing threads, as
/// it lists each folder, so that what they leave out costs the caller
/// nothing. Symbolic links are judged themselves, never their targets: a
/// link's size is the length of the path it holds, and its time its own.
///
/// An entry that vanishes before the filters that need its status or its
/// contents have looked at it is no match. Looking at status costs a call
/// to the system for each entry whose name matches; reading exports costs
/// reading each such file's tables, through the same readers and ceilings
/// as CFileInfo::ExportTable().
struct OMBRIX_EXPORT CSearchOptions {
  /// Kinds of folder entry, as the folder lists them.
  enum EntryType {
    File = 0x1,          ///< a regular file
    Folder = 0x2,        ///< a folder, never a symbolic link to one
    SymbolicLink = 0x4,  ///< a symbolic link, whatever it leads to
    Other = 0x8,         ///< FIFOs, sockets and devices
  };
  Q_DECLARE_FLAGS(EntryTypes, EntryType)

  /// What a search reports when no types are chosen: every kind but folders.
  static constexpr EntryTypes kDefaultTypes = EntryTypes(File | SymbolicLink | Other);

  /// The kinds of entry reported. With Folder among them, folders whose
  /// names match are matches as well as searched; either way the search
  /// goes into every folder below the start folder that it may (see
  /// CFileSearch::setIncludeSubfolders() and maxDepth). No kind at all
  /// reports nothing.
  EntryTypes types = kDefaultTypes;

  /// Reports only entries of at least this many bytes. None by default.
  std::optional<qint64> minSize = std::nullopt;
  /// Reports only entries of at most this many bytes. None by default.
  std::optional<qint64> maxSize = std::nullopt;

  /// Reports only entries last changed (their contents, the modification
  /// time) after this point in time; an invalid QDateTime, the default, is
  /// no bound. Compared to the nanosecond with what the filesystem keeps.
  QDateTime modifiedAfter = {};
  /// Reports only entries last changed before this point in time; an
  /// invalid QDateTime, the default, is no bound.
  QDateTime modifiedBefore = {};

  /// Name patterns, in the syntax of CFileSearch::Search() (several
  /// separated by ';' in one text as well), of entries that are neither
  /// reported nor, for folders, searched. Empty by default.
  QStringList excludedNames = {};

  /// How many levels below the start folder the search reports: 1 is the
  /// start folder's own entries, 2 also those of its subfolders, and so
  /// on, as find's -maxdepth counts them; 0 reports nothing. Folders at
  /// the last level reported are not searched. A search without subfolders
  /// reports level 1 alone whatever this says. Negative, the default, is
  /// no limit.
  int maxDepth = -1;

  /// When not empty, reports only regular files whose export table (what
  /// CFileInfo::ExportTable() lists: an ELF file's dynamic symbols, a PE
  /// image's export directory) holds a name that matches this pattern.
  /// '*' and '?' work as in names, several patterns may be separated by
  /// ';', but case counts, as it does for symbols, and names are compared
  /// as the file stores them: ELF symbol versions ("@@PNG16_0") are no part
  /// of a name. Folders, links and other entries never match it. Files on
  /// the kernel's pseudo filesystems (proc, sysfs, ...) are never read for
  /// it, since reading some of them has effects. The names that matched
  /// come with each match: CFileInfo::matchedExports().
  QString exportPattern = {};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSearchOptions::EntryTypes)

}  // namespace ombrix
