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
//
// A huge folder that lists in hash order (hashorder.h) is read in parts
// once its first two calls for entries are done: the rest of its positions
// cut into equal ranges, the first read on the calling thread, each other
// on one of the search's spare threads (EntryFilter) through a descriptor
// of its own, and the parts' entries joined in the order of their ranges,
// which is the order that one read would have given. Each part checks that
// its positions rise; where one finds they do not, the folder is read again
// from its start in one part. All the parts' threads are joined before
// read() returns.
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
  // by step. Raises std::bad_alloc when memory runs out for the entries or
  // the exports.
  int read(int fd, EntryFilter::Folder& decide, uint64_t folderSize = 0);

  // Called between the calls for a huge folder's entries, one of more than
  // two, and while the calling thread waits for the other parts of one read
  // in parts, so that the thread that lists it can do its other duties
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

  const std::vector<Entry>& entries() const { return m_kept.entries; }
  // Whether the last read() got anything from the folder before it ended.
  bool started() const { return m_started; }
  // How many times the last read() asked the system for entries, one after
  // another: of a read in parts, those before it and those of its longest
  // part.
  unsigned reads() const { return m_reads; }
  // Into how many parts the last read() was cut; 1 for one read.
  unsigned parts() const { return m_parts; }
  // The bytes of all the names kept.
  size_t namesSize() const { return m_kept.names.size(); }
  std::string_view name(const Entry& e) const { return std::string_view(m_kept.names.data() + e.offset, e.length); }
  // The export names that made entry index a match, in a search for
  // exports; null otherwise.
  std::shared_ptr<CExportList> exports(size_t index) const;
  bool hasExports() const { return !m_exports.empty(); }

  // How many entries are matches, and how many subfolders to enter.
  size_t matchCount() const { return m_kept.matches; }
  size_t childCount() const { return m_kept.children; }

 private:
  // The entries kept, of the whole folder or of one part.
  struct Kept {
    std::string names;
    std::vector<Entry> entries;
    size_t matches = 0;
    size_t children = 0;
    void clear();
    void add(std::string_view name, EntryKind kind, EntryRole role, uint64_t inode);
    void append(const Kept& more);
  };
  // How the entries of one buffer left a part: to be read on, at the end of
  // its range, or with a position lower than the one before.
  enum class Range { More, Done, Unordered };
  struct Part;
  struct PartsRun;
  // What a read in parts came to.
  enum class Parted { No, Read, Unordered };

  int readEntries(int fd, EntryFilter::Folder& decide, uint64_t folderSize);
  template <typename Decide>
  int readEntriesWith(int fd, uint64_t folderSize, const Decide& decide, EntryFilter::Folder& folder);
  template <typename Decide>
  Parted readInParts(int fd, uint64_t position, const Decide& decide, EntryFilter::Folder& folder, int& error);
  template <typename Decide>
  void readPart(Part& part, const Decide& decide, PartsRun& run, bool onCaller);
  template <typename Decide>
  static Range keep(const char* buffer, long size, const Decide& decide, Kept& into, uint64_t& position, uint64_t end,
                    bool ranged);
  void waitForParts(PartsRun& run);
  void resolveExports(EntryFilter::Folder& decide);

  std::function<bool()> m_meanwhile;
  std::vector<char> m_buffer;
  Kept m_kept;
  std::vector<std::pair<size_t, std::shared_ptr<CExportList>>> m_exports;  // by entry index, ascending
  std::vector<EntryFilter::Folder::Candidate> m_candidates;
  bool m_started = false;
  unsigned m_reads = 0;
  unsigned m_parts = 1;
};

}  // namespace ombrix
