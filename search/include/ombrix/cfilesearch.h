// SPDX-License-Identifier: MIT
// Searches folders for files whose names match a pattern.
#pragma once

#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>
#include <ombrix/export.h>

#include <QString>

#include <functional>
#include <memory>

namespace ombrix {

// The receiver of a search's events. Both run on the thread that called
// Search(), inside that call.
class OMBRIX_EXPORT CFileSearchEvents {
 public:
  virtual ~CFileSearchEvents() = default;

  // One match; its record is already in Files().
  virtual void Found(const std::shared_ptr<CFileInfo>& FileInfo) = 0;

  // The search is at CurrentFolder and is about to list it. Leaving Cancel
  // true ends the search: Search() returns normally, with no further events.
  virtual void SearchStatus(const QString& CurrentFolder, bool& Cancel) = 0;
};

// Make instances with std::make_shared: a running Search() notices when every
// holder but itself has let go, and then stops at its next folder without
// raising further events. Errors thrown by an event handler leave Search()
// unchanged, and the search ends there. Single-threaded: one thread uses an
// instance, and Search() may be re-entered only on another instance.
class OMBRIX_EXPORT CFileSearch : public std::enable_shared_from_this<CFileSearch> {
 public:
  CFileSearch();
  ~CFileSearch();
  CFileSearch(const CFileSearch&) = delete;
  CFileSearch& operator=(const CFileSearch&) = delete;

  // The one receiver of events, or none. Not owned; the receiver must
  // outlive the connection.
  void setEvents(CFileSearchEvents* receiver);

  // Called between folders, at most once every 10 ms, so that the host can
  // dispatch pending window input (and with it, a cancel) during a search.
  void setInputDispatcher(std::function<void()> dispatch);

  void setIncludeSubfolders(bool value);
  void setLocalDrivesOnly(bool value);
  void setSearchPath(const QString& folder);

  // The records found so far; cleared by each Search().
  std::shared_ptr<CFileList> Files() const;

  // folder shortened to at most maxLength characters for a status line.
  QString CompactPath(const QString& folder, int maxLength) const;

  // Runs the whole search for pattern and returns when it is done or
  // cancelled. Raises Error 5 for a pattern that is empty after trimming,
  // and Error 76 naming the path when SearchPath is missing or not a folder.
  void Search(const QString& pattern);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ombrix
