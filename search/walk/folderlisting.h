// SPDX-License-Identifier: MIT
// Inside the library: reading one folder's entries for the search walk.
#pragma once

#include "match/entryfilter.h"
#include "records/filerecord.h"

#include <ombrix/cexportlist.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ombrix {

// The entries of one folder that a walk wants (EntryFilter), in the order
// the filesystem lists them. Names live in one buffer, so listing a folder
// costs no allocation per entry once the buffers have grown.
class FolderListing {
 public:
  struct Entry {
    uint32_t offset;
    uint16_t length;  // a name is at most NAME_MAX bytes
    EntryKind kind;
    EntryRole role;
    uint64_t inode;  // as the folder lists it: for a mount point, the folder beneath
  };

  // Lists the open folder fd, keeping the entries to which decide gives a
  // role (see EntryFilter::Folder::decide), and then the files that decide
  // finds to export what the search asks for. Returns 0, or the system's
  // error number when reading failed; entries read before a failure
  // part-way are kept. folderSize, the folder's own st_size when known,
  // sizes the buffers ahead, so that a huge folder does not grow them step
  // by step. Raises std::bad_alloc when memory runs out for the exports.
  int read(int fd, EntryFilter::Folder& decide, uint64_t folderSize = 0);

  // Called between the calls for a huge folder's entries, one of more than
  // two, so that the thread that lists it can do its other duties
  // meanwhile; false ends the read, which then returns ECANCELED. Never
  // called for a folder read in one or two calls. Empty: none.
  void setMeanwhile(std::function<bool()> meanwhile) { m_meanwhile = std::move(meanwhile); }

  // Lists entries that come from elsewhere (an index) in place of read():
  // start() empties the listing, offer() keeps each entry to which decide
  // gives a role, and finish() decides the files that must export what the
  // search asks for, as read() does. name must be followed by a NUL in
  // memory, as in a listing.
  void start();
  void offer(std::string_view name, EntryKind kind, uint64_t inode, EntryFilter::Folder& decide);
  void finish(EntryFilter::Folder& decide);
  // Decides every entry anew with decide, dropping those it gives no role,
  // after a read() with a decision that kept more.
  void keepOnly(EntryFilter::Folder& decide);

  // Gives back the buffers that have grown past bytes, emptying them.
  void trim(size_t bytes);

  const std::vector<Entry>& entries() const { return m_entries; }
  // Whether the last read() got anything from the folder before it ended.
  bool started() const { return m_started; }
  // How many times the last read() asked the system for entries.
  unsigned reads() const { return m_reads; }
  // The bytes of all the names kept.
  size_t namesSize() const { return m_names.size(); }
  std::string_view name(const Entry& e) const { return std::string_view(m_names.data() + e.offset, e.length); }
  // The export names that made entry index a match, in a search for
  // exports; null otherwise.
  std::shared_ptr<CExportList> exports(size_t index) const;
  bool hasExports() const { return !m_exports.empty(); }

  // How many entries are matches, and how many subfolders to enter.
  size_t matchCount() const { return m_matchCount; }
  size_t childCount() const { return m_childCount; }

 private:
  int readEntries(int fd, EntryFilter::Folder& decide, uint64_t folderSize);
  template <typename Decide>
  int readEntriesWith(int fd, uint64_t folderSize, const Decide& decide);
  void resolveExports(EntryFilter::Folder& decide);

  std::function<bool()> m_meanwhile;
  std::vector<char> m_buffer;
  std::string m_names;
  std::vector<Entry> m_entries;
  std::vector<std::pair<size_t, std::shared_ptr<CExportList>>> m_exports;  // by entry index, ascending
  std::vector<EntryFilter::Folder::Candidate> m_candidates;
  size_t m_matchCount = 0;
  size_t m_childCount = 0;
  bool m_started = false;
  unsigned m_reads = 0;
};

}  // namespace ombrix
