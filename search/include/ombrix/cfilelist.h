// SPDX-License-Identifier: MIT
// A keyed collection of file records.
#pragma once

#include <ombrix/cfileinfo.h>
#include <ombrix/export.h>

#include <QString>

#include <memory>

namespace ombrix {

class FileListCore;

class OMBRIX_EXPORT CFileList {
 public:
  CFileList();
  ~CFileList();
  CFileList(const CFileList&) = delete;
  CFileList& operator=(const CFileList&) = delete;

  // Makes a record for the file at fullPath, adds it under its FullPath()
  // and returns it. Raises Error 53 naming the path when there is no such
  // folder entry; the list is then unchanged. Adding a path already in the
  // list replaces its record.
  //
  // A relative path is taken from the current folder; repeated separators
  // become one and a trailing one is dropped, so that "/srv//a/" is the
  // record "/srv/a" (a link named a is described itself, not its target).
  // "." and ".." are kept as they are. The record reads the entry's status
  // here, once, and keeps it.
  std::shared_ptr<CFileInfo> Add(const QString& fullPath);

  // The record whose FullPath() equals key exactly, or none. Constant
  // average time.
  std::shared_ptr<CFileInfo> Item(const QString& key) const;

  // Number of records.
  int Count() const;

  // Removes every record.
  void clear();

  // For the search: adds a record already made.
  void insert(std::shared_ptr<CFileInfo> info);

 private:
  friend std::shared_ptr<FileListCore> fileListCore(CFileList& list);

  std::shared_ptr<FileListCore> m_core;
};

}  // namespace ombrix
