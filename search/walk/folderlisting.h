// SPDX-License-Identifier: MIT
// Inside the library: reading one folder's entries for the search walk.
#pragma once

#include "records/filerecord.h"
#include "walk/namepattern.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ombrix {

// The entries of one folder that a search needs: its subfolders and the
// other entries whose names match, in the order the filesystem lists them.
// Names live in one buffer, so listing a folder costs no allocation per
// entry once the buffers have grown.
class FolderListing {
 public:
  struct Entry {
    uint32_t offset;
    uint16_t length;  // a name is at most NAME_MAX bytes
    EntryKind kind;
    uint64_t inode;  // as the folder lists it: for a mount point, the folder beneath
  };

  // Lists the open folder fd, keeping the non-folders that match pattern,
  // and the subfolders when keepFolders is set. Entries whose kind the
  // listing leaves open are looked up without following links; those that
  // vanish meanwhile are dropped. Returns 0, or the system's error number
  // when reading failed; entries read before a failure part-way are kept.
  // folderSize, the folder's own st_size when known, sizes the buffers
  // ahead, so that a huge folder does not grow them step by step.
  int read(int fd, const NamePattern& pattern, bool keepFolders, uint64_t folderSize = 0);

  // Lists entries that come from elsewhere (an index) in place of read():
  // start() empties the listing, and offer() keeps each entry that read()
  // with the same pattern and keepFolders would keep.
  void start();
  void offer(std::string_view name, EntryKind kind, uint64_t inode, const NamePattern& pattern, bool keepFolders);
  // Drops what read() with pattern and keepFolders would have dropped,
  // after a read() that kept every entry.
  void keepOnly(const NamePattern& pattern, bool keepFolders);

  // Gives back the buffers that have grown past bytes, emptying them.
  void trim(size_t bytes);

  const std::vector<Entry>& entries() const { return m_entries; }
  // Whether the last read() got anything from the folder before it ended.
  bool started() const { return m_started; }
  // The bytes of all the names kept.
  size_t namesSize() const { return m_names.size(); }
  std::string_view name(const Entry& e) const { return std::string_view(m_names.data() + e.offset, e.length); }

 private:
  std::vector<char> m_buffer;
  std::string m_names;
  std::vector<Entry> m_entries;
  bool m_started = false;
};

// A folder's identity on the system: bind mounts show one folder in two places.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return static_cast<size_t>((static_cast<unsigned long long>(id.ino) * 0x9E3779B97F4A7C15ull) ^
                               static_cast<unsigned long long>(id.dev));
  }
};

// Reads folder entries as getdents64 does; tests replace it to see a
// filesystem that reports no entry types, or to change the tree between
// listing a folder and opening its subfolders. nullptr restores getdents64.
// Set it only while no search runs.
using DirentReader = long (*)(int fd, void* buffer, size_t size);
void setDirentReader(DirentReader reader);

}  // namespace ombrix
