// SPDX-License-Identifier: MIT
#include "walk/indexedlisting.h"

#include "records/openat2.h"
#include "walk/folderlisting.h"
#include "walk/namepattern.h"

#include <QString>

#include <algorithm>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ombrix {

namespace {

constexpr unsigned kStamps = STATX_INO | STATX_MTIME | STATX_CTIME;

// The listing of the record, as read() would have kept it; false, with the
// listing of no use, when the record is malformed.
bool fill(std::string_view record, FolderListing& listing, EntryFilter::Folder& decide) {
  FolderRecordReader reader;
  if (!reader.open(record)) return false;
  listing.start();
  std::string_view name;
  EntryKind kind;
  uint64_t inode;
  while (reader.next(name, kind, inode)) listing.offer(name, kind, inode, decide);
  if (reader.failed()) return false;
  listing.finish(decide);
  return true;
}

// What the index keeps of a folder: every entry, whatever the search asks.
const EntryFilter& everyEntry() {
  static const NamePattern every(QStringLiteral("*"));
  static const EntryFilter all(every, CSearchOptions(), true);
  return all;
}

// A descriptor of the folder at path below dirfd, opened as a path: no
// link, no mount point on the way. Without O_DIRECTORY, so that an
// automount point is not triggered: statx() tells a folder, and one of
// those, apart. Invalid where openat2() is not to be used.
bool openAsPath(int dirfd, const char* path, UniqueFd& descriptor) {
  std::optional<FdResult> opened = openat2IfUsable(dirfd, path, O_PATH | O_NOFOLLOW | O_CLOEXEC,
                                                   RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH);
  if (!opened) return true;
  if (!opened->ok()) return false;
  descriptor = opened->take();
  return true;
}

// The record of a listing that kept every entry: its names in byte order.
uint32_t encode(const FolderListing& listing, const FolderStamps& stamps, IndexSession::Thread& thread) {
  const std::vector<FolderListing::Entry>& all = listing.entries();
  std::vector<uint32_t>& order = thread.order;
  order.resize(all.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return listing.name(all[a]) < listing.name(all[b]); });
  thread.record.clear();
  FolderRecordWriter writer(thread.record, stamps);
  for (const uint32_t i : order) writer.add(listing.name(all[i]), all[i].kind, all[i].inode);
  return writer.finish() ? static_cast<uint32_t>(all.size()) : UINT32_MAX;
}

}  // namespace

bool takeFromIndex(IndexSession& session, IndexSession::Thread& thread, int dirfd, const char* path, dev_t device,
                   uint64_t inode, uint32_t depth, FolderListing& listing, const EntryFilter& filter,
                   UniqueFd& descriptor) {
  // The index is asked first, by the inode the parent's listing gave: a
  // folder it does not hold costs no call to the system here.
  IndexSession::Volume* volume = session.knownVolume(device, thread);
  std::string_view record;
  FolderRecordReader header;
  if (!volume || !session.find(*volume, inode, thread, record) || !header.open(record)) return false;
  const auto same = [&](const struct statx& st) {
    return (st.stx_mask & (STATX_TYPE | kStamps)) == (STATX_TYPE | kStamps) && S_ISDIR(st.stx_mode) &&
           !(st.stx_attributes & STATX_ATTR_AUTOMOUNT) && makedev(st.stx_dev_major, st.stx_dev_minor) == device &&
           st.stx_ino == inode && stampsOf(st) == header.stamps();
  };
  struct statx st;
  bool checked = false;
  if (!EntryFilter::Folder(filter, -1, depth).plain()) {
    // The entries are to be looked at below the folder: it is opened first,
    // and checked before any of them is.
    if (!openAsPath(dirfd, path, descriptor)) return false;
    if (descriptor.valid()) {
      if (::statx(descriptor.get(), "", AT_EMPTY_PATH, STATX_TYPE | kStamps, &st) != 0 || !same(st)) {
        descriptor.reset();
        return false;
      }
      checked = true;
    }
  }
  EntryFilter::Folder decide(filter, descriptor.valid() ? descriptor.get() : -1, depth);
  if (!checked && !decide.plain()) return false;  // no descriptor to look at the entries through
  if (!fill(record, listing, decide)) {
    descriptor.reset();
    return false;
  }
  if (!checked) {
    if (listing.childCount() > 0 && !openAsPath(dirfd, path, descriptor)) return false;
    const int looked = descriptor.valid()
                           ? ::statx(descriptor.get(), "", AT_EMPTY_PATH, STATX_TYPE | kStamps, &st)
                           : ::statx(dirfd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | kStamps, &st);
    if (looked != 0 || !same(st)) {
      descriptor.reset();
      return false;
    }
  }
  session.keep(*volume, inode, record, thread);
  return true;
}

int readWithIndex(IndexSession& session, IndexSession::Thread& thread, int fd, dev_t device, FolderListing& listing,
                  EntryFilter::Folder& decide, uint64_t folderSize) {
  IndexSession::Volume* volume = session.volume(device, fd, thread);
  struct statx st;
  // The stamps come before the listing: a change made while it is read
  // then leaves stamps that the index does not hold.
  if (!volume || ::statx(fd, "", AT_EMPTY_PATH, kStamps, &st) != 0 || (st.stx_mask & kStamps) != kStamps)
    return listing.read(fd, decide, folderSize);
  const FolderStamps stamps = stampsOf(st);
  std::string_view record;
  if (session.lookup(*volume, st.stx_ino, stamps, thread, record) && fill(record, listing, decide)) {
    session.keep(*volume, st.stx_ino, record, thread);
    return 0;
  }
  if (!session.records(*volume)) return listing.read(fd, decide, folderSize);
  EntryFilter::Folder every(everyEntry(), fd, 0);
  const int error = listing.read(fd, every, folderSize);
  if (error == 0 && listing.started()) {
    const uint32_t entries = encode(listing, stamps, thread);
    if (entries != UINT32_MAX) session.record(*volume, st.stx_ino, stamps, thread.record, entries, thread);
  }
  listing.keepOnly(decide);
  return error;
}

}  // namespace ombrix
