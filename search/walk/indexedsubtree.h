// SPDX-License-Identifier: MIT
// Inside the library: a subtree of folders taken from the index, listed by
// one thread and handed to the walk as one unit.
//
// A folder the index holds as it is now costs a statx() and a decoding,
// a few microseconds: handing each such folder through the scheduler's
// ready set (a lock, a wake, a sleep) then costs more than the folder.
// So the thread that claimed a folder taken from the index goes on, depth
// first, with the folders below it that also come from the index, and
// publishes them together. Only the thread that claimed the first folder
// ever sees the others before they are published: nobody else can reach
// them, since their parents are not published yet. Folders listed live
// end the descent there: their subfolders go to the ready set as in any
// walk, so the live walk's parallelism is kept where the index does not
// help.
#pragma once

#include "walk/folderreader.h"
#include "walk/walknode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ombrix {

// A folder of a unit, claimed by the thread listing it, its listing set but
// not yet published; its subfolders from unclaimed on are unclaimed.
struct UnitFolder {
  Node* node;
  uint32_t unclaimed;
};

class IndexedSubtree {
 public:
  // Lists node, claimed by the caller, with reader, and, while the folders
  // come from the index (or whatever their source, with everyFolder), those
  // below it, up to a bound in folders and in bytes, asking goOn() before
  // each further folder. Each folder listed holds its listing (null for
  // want of memory) and is still Claimed; folders() gives them in walk
  // order, node first. A subfolder the reader gives up is left unclaimed
  // and marked given back. False, with nothing changed, when a helper's
  // reader gave node itself up.
  bool list(FolderReader& reader, Node& node, bool force, bool everyFolder, const std::function<bool()>& goOn);

  const std::vector<UnitFolder>& folders() const { return m_folders; }
  // Whether any of the listings waited for the disk.
  bool waitedForTheDisk() const { return m_waited; }

 private:
  std::vector<UnitFolder> m_folders;
  std::vector<size_t> m_open;  // the folders of m_folders being descended
  bool m_waited = false;
};

}  // namespace ombrix
