// SPDX-License-Identifier: MIT
// Inside the library: reading one folder's entries for the search walk.
#pragma once

#include "records/filerecord.h"
#include "walk/entrychoice.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ombrix {

// The entries of one folder that a walk wants (EntryChoice), in the order
// the filesystem lists them. Names live in one buffer, so listing a folder
// costs no allocation per entry once the buffers have grown.
class FolderListing {
 public:
  struct Entry {
    uint32_t offset;
    uint16_t length;  // a name is at most NAME_MAX bytes
    EntryKind kind;
    uint8_t roles;   // EntryChoice::Role bits
    uint64_t inode;  // as the folder lists it: for a mount point, the folder beneath
  };

  // Lists the open folder fd, keeping the entries that choice wants.
  // Entries whose kind the listing leaves open are looked up without
  // following links; those that vanish meanwhile are dropped. Returns 0, or
  // the system's error number when reading failed; entries read before a
  // failure part-way are kept. folderSize, the folder's own st_size when
  // known, sizes the buffers ahead, so that a huge folder does not grow them
  // step by step.
  int read(int fd, const EntryChoice& choice, uint64_t folderSize = 0);

  // Lists entries that come from elsewhere (an index) in place of read():
  // start() empties the listing, and offer() keeps each entry that read()
  // with the same choice would keep.
  void start();
  void offer(std::string_view name, EntryKind kind, uint64_t inode, const EntryChoice& choice);
  // Gives each entry the roles that choice gives it, dropping those it does
  // not want, after a read() with a choice that wanted more.
  void keepOnly(const EntryChoice& choice);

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

}  // namespace ombrix
