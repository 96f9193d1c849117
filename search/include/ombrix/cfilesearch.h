// SPDX-License-Identifier: MIT
/// \file
/// Searches folders for files whose names match a pattern.
#pragma once

#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>
#include <ombrix/export.h>

#include <QString>

#include <functional>
#include <memory>

namespace ombrix {

/// The receiver of a search's events, which a program implements.
///
/// Both events run on the thread that called CFileSearch::Search(), inside
/// that call, in the order of the walk: a folder's SearchStatus() first,
/// then a Found() for each of its matches. A handler may throw: the search
/// then ends, and Search() raises what the handler threw.
class OMBRIX_EXPORT CFileSearchEvents {
 public:
  /// Destroys the receiver; disconnect it first (CFileSearch::setEvents()).
  virtual ~CFileSearchEvents() = default;

  /// One match. Its record is already in CFileSearch::Files(); the handler
  /// may keep it for as long as it likes.
  virtual void Found(const std::shared_ptr<CFileInfo>& FileInfo) = 0;

  /// The search has reached CurrentFolder, a folder it could read, and is
  /// about to report its matches; the start folder comes first. Cancel is
  /// false on entry. Setting it true ends the search: Search() returns
  /// normally, with no further events, and Files() keeps what was found.
  virtual void SearchStatus(const QString& CurrentFolder, bool& Cancel) = 0;
};

/// A search of one folder, and optionally of every folder below it, for the
/// entries whose names match a pattern.
///
/// Set it up with the setters, then call Search(), which returns when the
/// search is done or has been ended. Matches are reported to the events
/// receiver and collected in Files(). A match is any entry but a folder:
/// files, symbolic links (to folders too), FIFOs, devices and sockets,
/// hidden ones included. Each folder's matches come in the byte order of
/// their names, and with subfolders the walk is depth first, each folder's
/// subfolders in the byte order of their names. Symbolic links to folders
/// are not followed; a folder that bind mounts show in two places is
/// searched once; a folder that cannot be read, or that vanishes during the
/// search, is skipped without an event.
///
/// Make instances with std::make_shared: a running Search() notices when
/// every holder but itself has let go, for one when an event handler drops
/// the last reference, and then returns normally before its next event.
/// Search() keeps the instance alive until it returns. An instance that no
/// std::shared_ptr owns works as well, but only Cancel can end its search
/// early.
///
/// Single-threaded: one thread uses an instance, and Search() may be
/// re-entered only on another instance. Search() lists folders ahead on up
/// to three threads of its own, which it starts and stops within the call;
/// it never calls the program's code on them.
class OMBRIX_EXPORT CFileSearch : public std::enable_shared_from_this<CFileSearch> {
 public:
  /// Makes a search with no events receiver, no input dispatcher, no
  /// subfolders, every drive and no search path.
  CFileSearch();
  /// Destroys the search, and with it the list of Files() unless someone
  /// else holds it.
  ~CFileSearch();
  /// Not copyable.
  CFileSearch(const CFileSearch&) = delete;
  /// Not copyable.
  CFileSearch& operator=(const CFileSearch&) = delete;

  /// Sets the one receiver of events, or none (null). Not owned: the
  /// receiver must outlive the connection. It may also be changed from
  /// inside an event, and takes effect from the next event on.
  void setEvents(CFileSearchEvents* receiver);

  /// Sets a function that Search() calls between folders, on its own
  /// thread, at most once every 10 ms, so that the host can dispatch
  /// pending window input (and with it, a cancel) during a search. An empty
  /// function, the default, is none. What the function throws ends the
  /// search and passes out of Search() unchanged.
  ///
  /// REQUIRES: not called from inside the function it replaces.
  void setInputDispatcher(std::function<void()> dispatch);

  /// Sets whether the search goes on into every folder below the start
  /// folder; by default it searches the start folder alone. Read when
  /// Search() starts.
  void setIncludeSubfolders(bool value);

  /// Sets whether the search skips folders on filesystems that are no local
  /// drive: network filesystems (NFS, SMB, remote FUSE, ...) and pseudo
  /// filesystems (proc, sysfs, ...), with everything below them, the start
  /// folder included. Disks, tmpfs, overlays and filesystems the system's
  /// mount table does not list count as local. Off by default. Read when
  /// Search() starts, which is also when the mount table is read.
  void setLocalDrivesOnly(bool value);

  /// Sets the folder to start from. A relative path is taken from the
  /// current folder at the time Search() runs; trailing separators are
  /// dropped, and a symbolic link to a folder leads to that folder. Empty
  /// by default, which Search() refuses. Read when Search() starts.
  void setSearchPath(const QString& folder);

  /// Returns the records found so far. It is the same list for the whole
  /// life of the search, cleared by each Search(), and stays valid for its
  /// holders after the search is gone. Only the search's own thread may use
  /// it while Search() runs.
  std::shared_ptr<CFileList> Files() const;

  /// Returns folder shortened to at most maxLength characters for a status
  /// line. Trailing separators are dropped first; a path that then fits is
  /// returned as it is. A longer one becomes "/first/.../last", the first
  /// and the last folder, when that fits, and otherwise "..." followed by
  /// the end of the last folder's name, never splitting a surrogate pair.
  /// A maxLength of 3 or less gives that many dots, and 0 or less an empty
  /// text. Uses nothing of the search's state and never raises.
  QString CompactPath(const QString& folder, int maxLength) const;

  /// Runs the whole search for pattern and returns when it is done, when
  /// the events cancel it, or when every other holder has let go of the
  /// search. Files() is cleared first, whatever happens next.
  ///
  /// pattern is one or more name patterns separated by ';', each trimmed of
  /// the spaces around it: '*' matches any run of characters (also none),
  /// '?' exactly one character, and everything else matches itself,
  /// ignoring case by Unicode case folding; "*.*" matches every name, with
  /// or without a dot. A name that is not UTF-8 is matched as decodeName()
  /// shows it.
  ///
  /// Raises Error kInvalidArgument (5) when pattern, or any of its parts,
  /// is empty after trimming, and Error kPathNotFound (76) naming the path
  /// when the search path is empty, missing or not a folder. Both come
  /// before any event, with Files() empty. A start folder that exists but
  /// cannot be read gives no event and no error. What an event handler or
  /// the input dispatcher throws passes through unchanged, as does Error
  /// kOverflow (6) when Files() cannot take another record and
  /// std::bad_alloc; in each case Files() keeps the records found so far.
  ///
  /// REQUIRES: not called on this instance while its own Search() runs.
  void Search(const QString& pattern);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ombrix
