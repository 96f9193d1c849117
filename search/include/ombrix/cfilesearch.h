// SPDX-License-Identifier: MIT
/// \file
/// Searches folders for files whose names match a pattern.
#pragma once

#include <ombrix/cfileindex.h>
#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>
#include <ombrix/csearchoptions.h>
#include <ombrix/export.h>

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace ombrix {

/// The receiver of a search's events, which a program implements.
///
/// Every event runs on the thread that called CFileSearch::Search(), inside
/// that call, in the order of the walk: a folder's SearchStatus() first,
/// then a Found() for each of its matches, then its folderError() if it
/// could be listed only in part. A handler may throw: the search then ends,
/// and Search() raises what the handler threw.
class OMBRIX_EXPORT CFileSearchEvents {
 public:
  /// Destroys the receiver; disconnect it first (CFileSearch::setEvents()).
  virtual ~CFileSearchEvents() = default;

  /// One match. With CFileSearch::setKeepFiles() on, the default, its record
  /// is already in CFileSearch::Files(). The handler may keep the record for
  /// as long as it likes.
  virtual void Found(const std::shared_ptr<CFileInfo>& FileInfo) = 0;

  /// The search has listed CurrentFolder and is about to report its
  /// matches; the start folder comes first. Cancel is false on entry.
  /// Setting it true ends the search: Search() returns normally, with no
  /// further events, and Files() keeps what was found.
  virtual void SearchStatus(const QString& CurrentFolder, bool& Cancel) = 0;

  /// A folder inside the tree, or the start folder itself, that could not
  /// be listed, or listed only in part: permission refused, vanished, an I/O
  /// error, no memory. Raised in walk order, where the folder's matches
  /// would have come (after them, for a folder listed in part), and the
  /// search goes on; a folder never listed gets no SearchStatus(). error is
  /// the system's error number (errno: EACCES, ENOENT, EIO, ENOMEM, ...), and
  /// reason its text. The default does nothing.
  virtual void folderError(const QString& folder, int error, const QString& reason);
};

/// Receives the matches of a search as bytes, with no record made for any:
/// for output that streams whatever the number of matches. A program
/// implements it and hands it to CFileSearch::setPathSink().
class OMBRIX_EXPORT CFilePathSink {
 public:
  /// Destroys the sink; disconnect it first (CFileSearch::setPathSink()).
  virtual ~CFilePathSink() = default;

  /// block holds one or more whole matches, each its full path as the file
  /// system's bytes followed by the terminator; it is valid only during the
  /// call. Runs on the thread that called CFileSearch::Search(), inside that
  /// call, in walk order. What it throws ends the search and passes out of
  /// Search() unchanged.
  virtual void foundPaths(std::string_view block) = 0;
};

/// A search of one folder, and optionally of every folder below it, for the
/// entries whose names match a pattern.
///
/// Set it up with the setters, then call Search(), which returns when the
/// search is done or has been ended. Matches are reported to the events
/// receiver and collected in Files(), or go as bytes to a path sink. By
/// default a match is any entry but a folder whose name matches: files,
/// symbolic links (to folders too), FIFOs, devices and sockets, hidden ones
/// included; setOptions() filters them further, and may make folders
/// matches too (CSearchOptions). Each folder's matches
/// come in the byte order of their names, and with subfolders the walk is
/// depth first, each folder's subfolders in the byte order of their names.
/// Symbolic links to folders are not followed; a folder that bind mounts
/// show in two places is searched once, where the walk meets it first (one
/// mounted while the search runs may be searched twice, never hidden); a
/// folder replaced by a file or a link during the search is skipped.
///
/// Make instances with std::make_shared: a running Search() notices when
/// every holder but itself has let go, for one when an event handler drops
/// the last reference, and then returns normally before its next event.
/// Search() keeps the instance alive until it returns. An instance that no
/// std::shared_ptr owns works as well, but only Cancel and requestStop()
/// can end its search early.
///
/// Single-threaded: one thread uses an instance, and Search() may be
/// re-entered only on another instance. With subfolders, Search() lists
/// folders on helper threads of its own (see setThreads()), which it starts
/// and stops within the call; it never calls the program's code on them.
class OMBRIX_EXPORT CFileSearch : public std::enable_shared_from_this<CFileSearch> {
 public:
  /// Makes a search with no events receiver, no input dispatcher, no path
  /// sink, no subfolders, every drive, records kept, threads chosen from the
  /// CPUs and no search path.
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
  /// inside an event, and takes effect from the next event on, also within
  /// the same folder; so a receiver may disconnect itself inside one of its
  /// handlers and then destroy itself there.
  void setEvents(CFileSearchEvents* receiver);

  /// Sets a function that Search() calls between folders, on its own
  /// thread, at most once every 10 ms, so that the host can dispatch
  /// pending window input (and with it, a cancel) during a search. An empty
  /// function, the default, is none. What the function throws ends the
  /// search and passes out of Search() unchanged.
  ///
  /// REQUIRES: not called from inside the function it replaces.
  void setInputDispatcher(std::function<void()> dispatch);

  /// Sets a sink that receives the matches as bytes, each path followed by
  /// terminator (a newline, or a NUL byte where names may hold newlines).
  /// With a sink, no record is made: neither Found() nor Files() sees the
  /// matches, while SearchStatus(), folderError() and the input dispatcher
  /// still run.
  /// Not owned: the sink must outlive the connection. Null, the default,
  /// returns to records. Change it only between searches.
  void setPathSink(CFilePathSink* sink, char terminator = '\n');

  /// Sets whether Files() keeps the matches. When false, Found() still
  /// receives a record for each match, but Files() stays empty, so memory
  /// does not grow with the matches. True by default. Change it only
  /// between searches.
  void setKeepFiles(bool keep);

  /// Sets how many threads walk, the caller's included. 0, the default,
  /// chooses from the CPUs the process may use (its affinity and its
  /// cgroup's CPU quota), up to nine, and starts more, up to 64 in all,
  /// while folders take long to list because their reads wait for the disk
  /// (a cold cache); then, for a search that enters every subfolder, up to
  /// 128 threads more also read the tree's folders ahead of the walk, only
  /// to bring them into memory, on the start folder's own filesystem and
  /// never through a link; all of them end before the search does. 1 walks
  /// on the caller's thread alone, and any other count is kept to.
  /// Values below 0 count as 0. Fewer may run when the process may open
  /// only a few files, or may map only a little more memory (a limit on its
  /// address space that leaves less than 64 MiB for each), and a search
  /// without subfolders lists on the caller's thread alone. Matches and
  /// events are the same either way.
  /// Up to as many threads again, less one, shared by the whole search, do
  /// the heavy work of one folder: a search for exports
  /// (CSearchOptions::exportPattern) reads the files of a folder on them,
  /// and a folder of some 30,000 entries or more, where the filesystem
  /// lists in the order of the names' hashes (ext2/3/4 with indexed
  /// folders), is read in parts on them, with or without subfolders; with 1
  /// all of it happens on the listing thread alone. Read when Search()
  /// starts.
  void setThreads(int threads);

  /// Asks a running Search() to end at its next folder or match, as leaving
  /// Cancel true does: Search() returns normally, with no further events.
  /// For event handlers and the input dispatcher, on the search's thread;
  /// Search() forgets an earlier request when it starts.
  void requestStop();

  /// Sets whether the search goes on into every folder below the start
  /// folder; by default it searches the start folder alone. Read when
  /// Search() starts.
  void setIncludeSubfolders(bool value);

  /// Sets whether the search skips folders on filesystems that are no local
  /// drive: network filesystems (NFS, SMB, remote FUSE, ...) and pseudo
  /// filesystems (proc, sysfs, ...), with everything below them, the start
  /// folder included, and automount points, which it never triggers. Disks,
  /// tmpfs, overlays and filesystems the system's mount table does not list
  /// count as local. Off by default. Read when Search() starts, which is
  /// also when the mount table is read.
  void setLocalDrivesOnly(bool value);

  /// Sets an index that the search may take folders from, or none (null),
  /// the default: see CFileIndex for what it holds and how a search checks
  /// it. The results are the same either way; a folder that has not changed
  /// since it was indexed is only not listed again. With IndexUse::Refresh,
  /// Search() also writes what it listed into the index before it returns,
  /// after a cancel too; failing to write changes nothing else. The search
  /// holds the index while it runs. Read when Search() starts.
  void setIndex(std::shared_ptr<const CFileIndex> index, IndexUse use = IndexUse::Read);

  /// Sets the filters of the search: which types, sizes and times of entry
  /// it reports, which names it leaves out, how deep it goes and what the
  /// files it reports must export (see CSearchOptions). The default value
  /// filters nothing. Read when Search() starts, which raises Error
  /// kInvalidArgument (5) for an excluded or export pattern that is empty
  /// after trimming, as for its own pattern.
  void setOptions(const CSearchOptions& options);
  /// Returns the filters set last, or the default ones.
  const CSearchOptions& options() const;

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
  /// line; the same folder always gives the same text. Trailing separators
  /// are dropped first; a path that then fits is returned as it is. In a
  /// longer one "..." takes the place of the middle: whole folder names are
  /// kept from the front (with the root) and from the back, added one at a
  /// time from each end in turn, starting at the front, while they fit,
  /// and at least one name stays hidden, as in
  /// "/usr/lib/python3/.../tests/data/_stats". When not even ".../last"
  /// fits, the text is "..." followed by as much of the end of the last
  /// name as fits, never splitting a surrogate pair. A maxLength of 3 or
  /// less gives that many dots, and 0 or less an empty text. Uses nothing of
  /// the search's state and never raises.
  QString CompactPath(const QString& folder, int maxLength) const;

  /// Runs the whole search for pattern and returns when it is done, when
  /// the events cancel it or requestStop() is called, or when every other
  /// holder has let go of the search. Files() is cleared first, whatever
  /// happens next.
  ///
  /// Matches name their full paths: the search path as it was given, with
  /// trailing separators dropped, and made absolute from the current
  /// folder when it was relative (kept as given when the current folder has
  /// no path any more), followed by the folders below it.
  ///
  /// pattern is one or more name patterns separated by ';', each trimmed of
  /// the spaces around it: '*' matches any run of characters (also none),
  /// '?' exactly one character, and everything else matches itself,
  /// ignoring case by Unicode case folding; "*.*" matches every name, with
  /// or without a dot. A name that is not UTF-8 is matched as decodeName()
  /// shows it.
  ///
  /// Raises Error kInvalidArgument (5) when pattern, or any of its parts,
  /// is empty after trimming, or when a pattern of options() is, and Error kPathNotFound (76) naming the path
  /// as it was given when the search path is empty, missing or not a
  /// folder. Both come before any event, with Files() empty. A start folder
  /// that exists but cannot be read gives one folderError() and no other
  /// event. What an event handler, the path sink or the input dispatcher
  /// throws passes through unchanged, as do Error kOverflow (6) when
  /// Files() cannot take another record and std::bad_alloc; in each case
  /// Files() keeps the records found so far.
  ///
  /// REQUIRES: not called on this instance while its own Search() runs.
  void Search(const QString& pattern);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ombrix
