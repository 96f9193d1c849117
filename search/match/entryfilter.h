// SPDX-License-Identifier: MIT
// Inside the library: what a search asks of each entry that its walk lists,
// decided on the thread that lists the folder.
//
// Threads: the filter is immutable but for a count of spare threads, so
// every listing thread of a walk shares one. Reading what files export is
// the one costly decision, and one folder may hold a thousand libraries:
// those of one folder are read after its listing, by its listing thread and
// as many threads of its own as the spare count allows, each file by one
// thread, and all of them joined before the folder's roles are final. A
// huge folder's entries may be read in parts on spare threads too
// (FolderListing), each asking the same Folder's decide(), which changes
// nothing.
#pragma once

#include "match/symbolpattern.h"
#include "records/filerecord.h"
#include "walk/namepattern.h"

#include <ombrix/cexportlist.h>
#include <ombrix/csearchoptions.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ombrix {

// What one entry of a folder is to the walk: reported, entered, both or
// neither; or, for MatchIfExports, a regular file that is a match if it
// exports a name that matches, which Folder::resolveExports() decides.
enum class EntryRole : uint8_t { Skipped, Match, Child, MatchAndChild, MatchIfExports };

inline bool isMatch(EntryRole role) { return role == EntryRole::Match || role == EntryRole::MatchAndChild; }
inline bool isChild(EntryRole role) { return role == EntryRole::Child || role == EntryRole::MatchAndChild; }

// The decision of a search without options: its name pattern, and whether
// folders are entered. Folders are entered, never reported; links to
// folders are reported, never entered. A small value, so that a listing
// loop keeps it in registers: the walk asks it about every name.
class PlainDecision {
 public:
  PlainDecision(const NamePattern& names, int fd, bool enter) : m_names(&names), m_fd(fd), m_enter(enter) {}

  // As EntryFilter::Folder::decide().
  EntryRole decide(std::string_view name, EntryKind& kind, uint64_t& inode) const {
    if (kind == EntryKind::Unknown) {
      // Only a folder or a match needs its kind; spare the others a lookup.
      if (!m_enter && !m_names->matches(name)) return EntryRole::Skipped;
      if (!lookUpKind(m_fd, name, kind, inode)) return EntryRole::Skipped;
    }
    if (kind == EntryKind::Folder) return m_enter ? EntryRole::Child : EntryRole::Skipped;
    return m_names->matches(name) ? EntryRole::Match : EntryRole::Skipped;
  }

  // The kind and inode of the entry name of the folder open as fd, its
  // link itself for a link; false when it has vanished.
  static bool lookUpKind(int fd, std::string_view name, EntryKind& kind, uint64_t& inode);

 private:
  const NamePattern* m_names;
  int m_fd;
  bool m_enter;
};

// The name pattern and the options of one search, compiled. Immutable once
// made, so one instance serves every listing thread of the walk.
class EntryFilter {
 public:
  // Raises Error 5 when an excluded or export pattern, or a part of one, is
  // empty after trimming. names must outlive the filter. threads is how
  // many threads may read files for it at once, the caller's included.
  EntryFilter(const NamePattern& names, const CSearchOptions& options, bool includeSubfolders, unsigned threads = 1);

  // Whether every subfolder is entered, however deep and whatever its name.
  bool entersEveryFolder() const { return m_includeSubfolders && m_maxDepth < 0 && !m_excluded; }

  // Up to wanted of the spare threads, taken for the work of one folder and
  // given back when this ends.
  class SpareThreads {
   public:
    SpareThreads(const EntryFilter& filter, int wanted);
    ~SpareThreads() { m_filter.m_spareThreads += m_count; }
    SpareThreads(const SpareThreads&) = delete;
    SpareThreads& operator=(const SpareThreads&) = delete;
    int count() const { return m_count; }

   private:
    const EntryFilter& m_filter;
    int m_count = 0;
  };

  // The decisions for the entries of one folder, open as fd (kept by the
  // caller), depth levels below the start folder (0 for the start folder
  // itself). Made for each folder listed, and used by the thread that
  // lists it; decide() by the threads that read its parts as well.
  class Folder {
   public:
    Folder(const EntryFilter& filter, int fd, uint32_t depth);

    // The role of the entry name, of kind and with inode as the folder
    // lists them; a NUL follows the name in memory, as in a listing. When
    // the role depends on an Unknown kind, or on the entry's size or time,
    // the entry is looked up without following links, and kind and inode
    // are set from what the system says; an entry that has vanished by then
    // is Skipped.
    EntryRole decide(std::string_view name, EntryKind& kind, uint64_t& inode) const {
      if (const std::optional<PlainDecision> simple = plain()) return simple->decide(name, kind, inode);
      return decideFiltered(name, kind, inode);
    }

    // The decision of a search without options, for a loop that asks about
    // many names; none for one with options.
    std::optional<PlainDecision> plain() const {
      if (!m_filter.m_plain) return std::nullopt;
      return PlainDecision(m_filter.m_names, m_fd, m_enter);
    }

    // Threads of the search's own, beyond those of its walk, for the work of
    // one folder; as many as are spare, up to wanted.
    SpareThreads spareThreads(int wanted) const { return SpareThreads(m_filter, wanted); }

    // Whether any entry can be MatchIfExports.
    bool readsExports() const { return m_filter.m_symbols.has_value(); }

    // A file decided MatchIfExports, for resolveExports().
    struct Candidate {
      std::string_view name;
      bool matched = false;
      std::shared_ptr<CExportList> exports;  // the names that matched
    };
    // Reads the exports of each candidate, on this thread and on spare
    // ones, and says whether it matches. Raises std::bad_alloc when memory
    // ran out for any.
    void resolveExports(std::span<Candidate> candidates);

   private:
    struct Status;

    EntryRole decideFiltered(std::string_view name, EntryKind& kind, uint64_t& inode) const;
    bool lookUp(std::string_view name, Status& status) const;
    bool withinBounds(const Status& status) const;
    std::shared_ptr<CExportList> matchingExports(std::string_view name) const;

    const EntryFilter& m_filter;
    const int m_fd;
    bool m_enter;  // subfolders here are entered
    bool m_match;  // entries here may be matches
    enum class Filesystem : uint8_t { Unknown, Ordinary, MadeOnReading } m_filesystem = Filesystem::Unknown;
  };

 private:
  // A point in time as the system keeps them.
  struct Instant {
    int64_t seconds;
    int64_t nanoseconds;
  };
  static std::optional<Instant> instantOf(const QDateTime& time);

  const NamePattern& m_names;
  CSearchOptions::EntryTypes m_types;
  std::optional<NamePattern> m_excluded;
  std::optional<SymbolPattern> m_symbols;
  std::optional<qint64> m_minSize, m_maxSize;
  std::optional<Instant> m_after, m_before;
  int m_maxDepth;
  bool m_includeSubfolders;
  bool m_needsStatus;
  // Nothing but the name pattern, and folders entered, not reported: the
  // search as it was before it had options.
  bool m_plain;
  mutable std::atomic<int> m_spareThreads;
};

}  // namespace ombrix
