// SPDX-License-Identifier: MIT
/// \file
/// A collection of file records, keyed by full path.
#pragma once

#include <ombrix/cfileinfo.h>
#include <ombrix/export.h>

#include <QString>

#include <memory>

namespace ombrix {

class FileListCore;

/// File records keyed by their FullPath(), at most one for each path.
///
/// Lists hold the matches of a search (CFileSearch::Files()) and the files
/// a program describes itself (Add()). A record handed out stays valid for
/// whoever holds it, also after the list has replaced it, been cleared or
/// gone. The list keeps a search's matches compactly, without an object for
/// each, and makes a match's record when one is asked for: while someone
/// holds it, Item() and the search's Found() hand out that same record; once
/// nobody does, the next Item() makes a new one, which reads the file anew.
///
/// Not thread-safe: use a list on one thread at a time. The list of a
/// CFileSearch is changed by its Search(), on that call's thread.
class OMBRIX_EXPORT CFileList {
 public:
  /// Makes an empty list.
  CFileList();
  /// Lets go of every record.
  ~CFileList();
  /// Not copyable: records are shared through std::shared_ptr instead.
  CFileList(const CFileList&) = delete;
  /// Not copyable.
  CFileList& operator=(const CFileList&) = delete;

  /// Makes a record for the folder entry at fullPath, adds it under its
  /// FullPath() and returns it. A path already in the list has its record
  /// replaced; Count() stays the same.
  ///
  /// A relative path is taken from the current folder; repeated separators
  /// become one and a trailing one is dropped, so that "/srv//a/" is the
  /// record "/srv/a" (a link named a is described itself, not its target).
  /// "." and ".." are kept as they are. The record reads the entry's status
  /// here, once, and keeps it.
  ///
  /// Raises Error kFileNotFound (53) naming the path when fullPath is empty,
  /// there is no such entry, or the system refuses to describe it; raises
  /// Error kOverflow (6) when the list has grown as far as it can (about
  /// 2^31 records). Either way the list is unchanged.
  std::shared_ptr<CFileInfo> Add(const QString& fullPath);

  /// Returns the record whose FullPath() equals key exactly, or null when
  /// there is none; key is not cleaned as Add() cleans its path. Constant
  /// average time. Raises nothing but std::bad_alloc.
  std::shared_ptr<CFileInfo> Item(const QString& key) const;

  /// Returns the number of records.
  int Count() const;

  /// Removes every record. The memory goes once no record handed out holds
  /// on to it.
  void clear();

  /// Adds info, a record made elsewhere (a program's own implementation of
  /// CFileInfo, or one the library handed out), under its FullPath(),
  /// replacing any record of that path; a null info is ignored. FullPath()
  /// is asked once, here. A record of that path that someone still holds
  /// keeps its details but is no longer the list's. Raises Error kOverflow
  /// (6) as Add() does, leaving the list unchanged.
  void insert(std::shared_ptr<CFileInfo> info);

 private:
  friend std::shared_ptr<FileListCore> fileListCore(CFileList& list);

  std::shared_ptr<FileListCore> m_core;
};

}  // namespace ombrix
