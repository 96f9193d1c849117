// SPDX-License-Identifier: MIT
// Searches folders for files whose names match a pattern.
#pragma once

#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>
#include <ombrix/export.h>

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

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

  // A folder inside the tree, or the start folder itself, that could not be
  // listed, or listed only in part: permission refused, vanished, an I/O
  // error, no memory. Raised in walk order, where the folder's matches would
  // have come; the search goes on. error is the system's error number and
  // reason its text. The default ignores it.
  virtual void folderError(const QString& folder, int error, const QString& reason);
};

// Receives the matches of a search as bytes, with no record made for any:
// for output that streams whatever the number of matches.
class OMBRIX_EXPORT CFilePathSink {
 public:
  virtual ~CFilePathSink() = default;

  // block holds whole matches, each its full path as the file system's bytes
  // followed by the terminator; valid only during the call. Runs on the
  // thread that called Search(), inside that call, in walk order.
  virtual void foundPaths(std::string_view block) = 0;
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

  // With a sink, matches go to it as bytes and neither Found nor Files()
  // sees them; SearchStatus, folderError and the input dispatcher still run.
  // Not owned; nullptr returns to records.
  void setPathSink(CFilePathSink* sink, char terminator = '\n');

  // When false, Found still receives a record for each match, but Files()
  // keeps none, so memory does not grow with the matches. Default true.
  void setKeepFiles(bool keep);

  // The threads that walk, the caller's included. 0, the default, chooses
  // from the CPUs the process may use; 1 walks on the caller's thread alone.
  // Values below 0 count as 0.
  void setThreads(int threads);

  // Asks a running Search() to end at its next folder, as leaving Cancel
  // true does. For event handlers and the input dispatcher; Search() clears
  // the request when it starts.
  void requestStop();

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
