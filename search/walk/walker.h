// SPDX-License-Identifier: MIT
// Inside the library: the walk of a folder tree, listed in parallel and
// delivered in order. How: walk/scheduler.h.
#pragma once

#include "match/entryfilter.h"
#include "records/filelistcore.h"
#include "records/uniquefd.h"
#include "walk/namepattern.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ombrix {

class IndexSession;
class MountTable;

// How one walk goes. The pattern and the filter must outlive the walk.
struct WalkOptions {
  const NamePattern* pattern = nullptr;
  // Decides each entry; without one, the pattern alone does, as for a
  // search without options.
  const EntryFilter* filter = nullptr;
  bool includeSubfolders = false;
  // Keeps to local drives: network and pseudo filesystems, and automount
  // points (which are never triggered), are neither listed nor entered.
  bool localDrivesOnly = false;
  // Which results the listing threads prepare for each folder.
  bool wantRecords = true;  // FolderMatches::names/entries
  bool wantLines = false;   // FolderMatches::lines
  char lineTerminator = '\n';
  // Threads that list folders beside the one that called run(); none lists
  // everything on the calling thread. While listings wait for the disk,
  // more are started, up to mostHelpers: more reads then wait at once, and
  // a walk of a cold disk ends sooner.
  unsigned helpers = 0;
  unsigned mostHelpers = 0;
  // Listed folders not yet delivered hold at most about this many bytes.
  // Less makes the helpers wait on the budget: on a tree of 1,000,000 files
  // in 50,000 folders, 8 MB walks 40% slower and 12 MB a tenth slower; with
  // 16 MB a streaming search of every name in that tree peaks under 30 MB.
  size_t readAheadBytes = size_t{16} << 20;
  // Takes unchanged folders from this index, and gives it what is listed;
  // none lists every folder. Must outlive the walk.
  IndexSession* index = nullptr;
};

// A folder's lines (WalkOptions::wantLines), taken a block at a time: made
// whole by whichever thread listed the folder, or made as they are taken in
// one buffer of a fixed size, where the walk's own thread delivers a folder
// right after listing it, so that a huge folder's paths are never all in
// memory at once.
class LineBlocks {
 public:
  virtual ~LineBlocks() = default;
  // The next block of whole lines, in the matches' order: each match's full
  // path and the terminator. Empty once all have been taken; valid until
  // the next call.
  virtual std::string_view next() = 0;
};

// What a folder delivers: only the parts that WalkOptions asked for. Valid
// during the call that receives it.
struct FolderMatches {
  std::string_view path;    // the folder's full path, bytes
  const QString& pathText;  // the same as text
  uint64_t pathHash;        // pathHash of the folder itself
  std::string_view names;   // the matches' names, one after the other
  const MatchEntry* entries;
  size_t count;       // matches, in byte order of their names
  LineBlocks& lines;  // none unless asked for
  // For each match, the export names that made it one, in a search for
  // exports that asked for records; else null.
  const std::shared_ptr<CExportList>* exports;
};

// Receives the walk on the thread that called run(), in walk order: depth
// first, each folder before what is below it, names in byte order. Each
// call returns false to end the walk at once; an exception leaves run()
// after the listing threads have stopped.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  // A folder listed; its matches come with it.
  virtual bool folder(const FolderMatches& folder) = 0;
  // A folder that could not be listed, or listed only in part (then its
  // folder() call came first), with the system's error number.
  virtual bool folderError(std::string_view path, const QString& pathText, int error) = 0;
  // Called between folders: the host's chance to dispatch input.
  virtual bool between() = 0;
};

// Walks the tree below the folder open as start, whose full path is
// startPath (bytes; "/" or without a trailing separator). The start folder
// stays open for the whole walk; every other folder is opened below it,
// never through a symbolic link, and a folder opened again (descriptors run
// short) must still be the one first listed.
void walkTree(UniqueFd start, std::string startPath, const WalkOptions& options, WalkSink& sink);

// The number of helper threads a walk starts on this machine: one fewer
// than the CPUs the process may use (its affinity and its cgroup's CPU
// quota), up to a cap past which more threads do not pay; none on one CPU.
unsigned walkHelperThreads();

// The most helper threads a walk with the automatic choice starts while its
// listings wait for the disk.
unsigned walkDiskHelperThreads();
// The most threads that read its folders ahead of it besides, once they do.
unsigned walkPrefetchThreads();

}  // namespace ombrix
