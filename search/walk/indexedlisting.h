// SPDX-License-Identifier: MIT
// Inside the library: where a walk's folder listings meet the index. A
// folder is taken from the index when its stamps, read now, are the ones
// the index holds; else it is listed, and the listing goes to the index.
#pragma once

#include "index/indexsession.h"
#include "match/entryfilter.h"

#include <cstdint>
#include <sys/types.h>

namespace ombrix {

class EntryFilter;
class FolderListing;

// A folder about to be entered, at path below the folder open as dirfd, on
// device, its parent's device, and whose inode its parent's listing gave,
// depth levels below the start folder: when the index holds the folder
// with the stamps it has now, fills listing from the index with what
// FolderListing::read() with filter would keep, and returns true. It looks
// without opening the folder: one statx(). But a folder with subfolders to
// enter, or one whose entries filter must look at (their size or times,
// what they export), is opened as a path (O_PATH, no link and no mount
// point on the way), and that descriptor is handed back. False when the
// folder is not in the index, has changed, is not a folder any more, lies
// on another device or is an automount point: then the walk lists it.
bool takeFromIndex(IndexSession& session, IndexSession::Thread& thread, int dirfd, const char* path, dev_t device,
                   uint64_t inode, uint32_t depth, FolderListing& listing, const EntryFilter& filter,
                   UniqueFd& descriptor);

// FolderListing::read() of the open folder fd on device, from the index when
// it holds the folder as it is now, else from the folder, whose listing
// then goes to the index.
int readWithIndex(IndexSession& session, IndexSession::Thread& thread, int fd, dev_t device, FolderListing& listing,
                  EntryFilter::Folder& decide, uint64_t folderSize);

}  // namespace ombrix
