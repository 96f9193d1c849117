// SPDX-License-Identifier: MIT
/// \file
/// An index of folders, for searches of whole disks in a fraction of the
/// time a walk takes, with the same results.
#pragma once

#include <ombrix/export.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace ombrix {

/// What CFileIndex::update() has done so far.
struct CFileIndexProgress {
  /// Folders indexed so far.
  quint64 folders = 0;
  /// Their entries: files, folders, links and the rest.
  quint64 entries = 0;
  /// Of those folders, the ones left out of the index because they changed
  /// too shortly before they were read (see CFileIndex): searches list
  /// them until an update finds them settled.
  quint64 unsettled = 0;
  /// The folder read last, or empty.
  QString currentFolder;
};

/// The receiver of an update's events, which a program implements.
class OMBRIX_EXPORT CFileIndexEvents {
 public:
  /// Destroys the receiver; disconnect it first (CFileIndex::setEvents()).
  virtual ~CFileIndexEvents() = default;

  /// The update's progress, on the thread that called CFileIndex::update(),
  /// inside that call: about ten times a second while it runs, and once
  /// more when every folder has been read. Cancel is false on entry;
  /// setting it true ends the update, which then leaves the index as it
  /// was. What the handler throws ends it the same way and passes out of
  /// update() unchanged.
  virtual void progress(const CFileIndexProgress& progress, bool& Cancel) = 0;

  /// A folder that could not be listed, or listed only in part, as
  /// CFileSearchEvents::folderError() reports it: it is left out of the
  /// index, so that searches list it themselves. The default does nothing.
  virtual void folderError(const QString& folder, int error, const QString& reason);
};

/// How a search uses an index (CFileSearch::setIndex()).
enum class IndexUse {
  /// Folders that have not changed since they were indexed come from the
  /// index; the index itself stays as it is.
  Read,
  /// The same, and each folder the search lists because it has changed, or
  /// because the index lacks it, goes into the index, so that the next
  /// search takes it from there. Only filesystems that the index already
  /// covers are written to.
  Refresh,
};

/// An index of folders: for each folder, its identity (device and inode),
/// the stamps that change when an entry is added, removed or renamed in it
/// (mtime and ctime, to the nanosecond), and its entries' names and kinds.
/// It lives in a folder of its own, one file for each filesystem, which
/// only its user may read or write.
///
/// A search that uses an index (CFileSearch::setIndex()) still looks at
/// every folder it enters, with one statx() for each and no listing (a
/// folder whose subfolders it enters, or whose entries its options look
/// at, is also opened as a path, O_PATH), and takes a folder's entries from
/// the index only when its stamps are still those the index holds; any
/// other folder it lists itself. Its matches, their order, its folder errors and its SearchStatus
/// events are those of a search without the index. What lies below a
/// folder is checked folder by folder, since a folder's stamps do not
/// change when something changes inside its subfolders; and the details of
/// each match (size, times, ...) are read from the disk when asked for, as
/// always.
///
/// An index is never trusted beyond what it can prove: a file of it that is
/// short, damaged, of another version, of another filesystem, made with
/// other credentials (user, groups, capabilities), not the user's own or
/// that others may read or write, a link, a FIFO or anything but a plain
/// file is not used, and a search then lists the folders itself. A folder
/// changed in the moment it was indexed may show the same stamps after a
/// later change; so folders whose stamps were not older than the indexing
/// by a safe margin (2 s) are never indexed. Only local drives are
/// indexed: network and pseudo filesystems, FUSE and the FAT family are
/// always listed.
///
/// Files are written whole, under a temporary name that is renamed over the
/// old file once the new one is on the disk, so a crash or a second writer
/// never leaves a torn index. An index of millions of entries is read in
/// small blocks as the search needs them, never loaded whole.
///
/// A CFileIndex holds only where the index is and how to update it: any
/// number of searches may use one at once, on any threads. update() is for
/// one thread at a time.
class OMBRIX_EXPORT CFileIndex {
 public:
  /// The user's index, in $XDG_CACHE_HOME/ombrix (when XDG_CACHE_HOME is an
  /// absolute path), else in ~/.cache/ombrix.
  CFileIndex();
  /// An index in folder, which update() makes when it is missing.
  explicit CFileIndex(const QString& folder);
  /// Forgets the index; its files stay.
  ~CFileIndex();
  /// Not copyable.
  CFileIndex(const CFileIndex&) = delete;
  /// Not copyable.
  CFileIndex& operator=(const CFileIndex&) = delete;

  /// The folder the index lives in.
  QString folder() const;

  /// Sets the one receiver of update()'s events, or none (null). Not owned:
  /// it must outlive the connection.
  void setEvents(CFileIndexEvents* receiver);

  /// Sets how many threads update() lists folders with, as
  /// CFileSearch::setThreads() does for a search.
  void setThreads(int threads);

  /// Builds the index of folders and every folder below them, on local
  /// drives only, as CFileSearch::setLocalDrivesOnly() sees them; with no
  /// folders, of "/", and so of every local drive. Folders that have not
  /// changed since the last update are taken from the index as it was, so
  /// that an update after a few changes costs little more than looking at
  /// each folder. The new index holds what this update met and nothing else:
  /// files of filesystems it did not meet are removed. A folder given that
  /// lies on no local drive adds nothing.
  ///
  /// Raises Error kPathNotFound (76) naming the folder as it was given when
  /// one of folders is missing or not a folder, before anything is read,
  /// and Error kDeviceIOError (57) when the index's folder cannot be made or
  /// used, or a file of the index cannot be written, naming the path and
  /// the system's reason; the index then stays as it was, but for the files
  /// of other filesystems written before. Cancelled, or ended by what the
  /// events throw, it leaves the index as it was.
  void update(const QStringList& folders = QStringList());

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ombrix
