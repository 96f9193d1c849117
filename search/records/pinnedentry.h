// SPDX-License-Identifier: MIT
// Inside the library: a folder entry held by an O_PATH descriptor, so that
// whatever is read through it describes one and the same file.
#pragma once

#include "records/fdresult.h"

#include <QByteArray>

#include <sys/stat.h>

namespace ombrix {

// One folder entry, opened with O_PATH | O_NOFOLLOW: the entry itself, never
// what a final symbolic link leads to, and never opened for reading (a FIFO
// or a device so held is not opened in the sense of open(2)). Or, through
// openTarget(), the file that a link held so leads to.
//
// Descriptors kept open (see keep()) count against one process-wide limit,
// so that records held by the million cannot use up the process's
// descriptors. An entry that was not kept is open only until close().
//
// Not thread-safe; the limit and the count are.
class PinnedEntry {
 public:
  static constexpr int kDefaultLimit = 64;

  PinnedEntry() = default;
  ~PinnedEntry() { close(); }
  PinnedEntry(const PinnedEntry&) = delete;
  PinnedEntry& operator=(const PinnedEntry&) = delete;
  // Takes other's descriptors and what it kept; other is left closed.
  PinnedEntry& operator=(PinnedEntry&& other) noexcept;

  // Opens the entry at path (of any length) and reads its status through
  // the new descriptor into stx. Returns 0, or the errno of the failure and
  // leaves the entry closed and stx unspecified. An entry open already is
  // closed first. A link is held together with the folder that holds it,
  // since its text is read from there.
  int open(const QByteArray& path, struct statx& stx);

  // Holds what the link held by link leads to from the link's folder,
  // further links followed, and reads its status into stx; the same
  // results as open(). path is the link's path (see openForReading).
  int openTarget(const PinnedEntry& link, const QByteArray& path, struct statx& stx);

  bool isOpen() const { return m_entry.valid(); }
  bool isKept() const { return m_kept > 0; }

  // The text of the symbolic link, read through the descriptor; empty when
  // the entry is no link. sizeHint is the size its status reported.
  QByteArray linkText(qint64 sizeHint) const;

  // Whether the current user may write the entry. Only a refusal (EACCES,
  // EPERM, EROFS, ETXTBSY) counts as no; a failure to ask counts as yes.
  bool writable() const;

  // Opens for reading the file held, when it is a regular file that holds
  // what it reads: anything else, and every file of proc, sysfs, debugfs,
  // cgroup and the other filesystems whose contents the kernel makes as
  // they are read, fails with EINVAL, before any open for reading. Where /proc is
  // missing, the file is opened by its path (a link's path for a target)
  // and must then be the one held, else ENOENT. Fails with EACCES for a
  // file the user may not read.
  FdResult openForReading() const;

  // Keeps the descriptors open when they fit within the process-wide limit
  // and returns true; otherwise closes them and returns false.
  bool keep();

  // Closes the descriptors and gives back what keep() took.
  void close();

  // The most descriptors entries may keep open at once, process-wide.
  // Lowering it below what is kept closes nothing: later keep() calls fail
  // until enough entries have closed.
  static void setLimit(int limit);
  static int limit();
  // The descriptors kept open now.
  static int inUse();

 private:
  UniqueFd m_entry;
  UniqueFd m_folder;  // links only
  QByteArray m_path;  // for opening by name where /proc is missing
  bool m_followed = false;
  int m_kept = 0;  // descriptors counted against the limit
};

// Whether two statuses describe the same file unchanged: the same device
// and inode, kind, size and change time.
bool sameUnchangedFile(const struct statx& a, const struct statx& b);

}  // namespace ombrix
