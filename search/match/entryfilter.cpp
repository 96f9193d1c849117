// SPDX-License-Identifier: MIT
#include "match/entryfilter.h"

#include "binary/binaryinfo.h"
#include "binary/filesource.h"
#include "records/kernelfiles.h"
#include "records/uniquefd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ombrix {

namespace {

// Decides for each entry of a folder whether it matches the search and whether the walk goes into
// it. The filter turns the search options into bounds and flags once, and a Folder adds what its
// depth allows. decideFiltered() judges by name first and asks the kernel only when the kind or
// the bounds require it. In a search for exported symbols it answers MatchIfExports for regular
// files, and resolveExports() then reads the candidates, with extra threads from a budget that all
// folders of the filter share.
EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// Unknown would come out as Other, so decideFiltered() finds out the real kind before it relies on
// this.
CSearchOptions::EntryType typeOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::Regular: return CSearchOptions::File;
    case EntryKind::Folder: return CSearchOptions::Folder;
    case EntryKind::Link: return CSearchOptions::SymbolicLink;
    default: return CSearchOptions::Other;
  }
}

}  // namespace

// size and the time mean something only when hasSize and hasTime are set: a filesystem need not
// report them.
struct EntryFilter::Folder::Status {
  EntryKind kind;
  uint64_t inode;
  int64_t size;
  int64_t seconds;  // the last change of the contents
  uint32_t nanoseconds;
  bool hasSize;
  bool hasTime;
};

// An invalid time gives no instant, and so no bound.
std::optional<EntryFilter::Instant> EntryFilter::instantOf(const QDateTime& time) {
  if (!time.isValid()) return std::nullopt;
  const qint64 ms = time.toMSecsSinceEpoch();
  // Rounded down, also before 1970.
  qint64 seconds = ms / 1000, rest = ms % 1000;
  // Division rounds toward zero: -1500 ms gives -1 and -500, corrected here to -2 s and
  // 500,000,000 ns. withinBounds() needs nanoseconds that count forward from the second.
  if (rest < 0) {
    --seconds;
    rest += 1000;
  }
  return Instant{seconds, rest * 1'000'000};
}

// The calling thread is not a spare one: threads of 8 leaves 7, and 0 or 1 leaves none. Any
// negative depth becomes -1, meaning no limit.
EntryFilter::EntryFilter(const NamePattern& names, const CSearchOptions& options, bool includeSubfolders,
                         unsigned threads)
    : m_names(names),
      m_types(options.types),
      m_minSize(options.minSize),
      m_maxSize(options.maxSize),
      m_after(instantOf(options.modifiedAfter)),
      m_before(instantOf(options.modifiedBefore)),
      m_maxDepth(options.maxDepth < 0 ? -1 : options.maxDepth),
      m_includeSubfolders(includeSubfolders),
      m_spareThreads(threads > 1 ? static_cast<int>(threads) - 1 : 0) {
  if (!options.excludedNames.isEmpty()) m_excluded.emplace(options.excludedNames.join(QLatin1Char(';')));
  if (!options.exportPattern.isEmpty()) m_symbols.emplace(options.exportPattern);
  m_needsStatus = m_minSize || m_maxSize || m_after || m_before;
  // True only when nothing beyond names and the default types is asked for, so a new filter option
  // has to be added to this test as well.
  m_plain = m_types == CSearchOptions::kDefaultTypes && !m_excluded && !m_symbols && !m_needsStatus && m_maxDepth < 0;
}

EntryFilter::Folder::Folder(const EntryFilter& filter, int fd, uint32_t depth) : m_filter(filter), m_fd(fd) {
  // The folder's own entries are one level below it.
  const int64_t level = int64_t{depth} + 1;
  const bool unlimited = filter.m_maxDepth < 0;
  // With a maximum depth of 2, the entries of a folder at depth 1 are at level 2: they may match
  // but are not entered.
  m_enter = filter.m_includeSubfolders && (unlimited || level < filter.m_maxDepth);
  m_match = unlimited || level <= filter.m_maxDepth;
}

bool PlainDecision::lookUpKind(int fd, std::string_view name, EntryKind& kind, uint64_t& inode) {
  // Names from the listing end in a NUL.
  struct stat st;
  // A link is reported as a link, not as its target. On failure kind and inode keep their values.
  if (::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  kind = kindOfMode(st.st_mode);
  inode = st.st_ino;
  return true;
}

bool EntryFilter::Folder::lookUp(std::string_view name, Status& status) const {
  struct statx stx;
  // Size and time are requested only when a bound will use them.
  const unsigned mask = STATX_TYPE | STATX_INO | (m_filter.m_needsStatus ? STATX_SIZE | STATX_MTIME : 0);
  if (::statx(m_fd, name.data(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) != 0) return false;
  // The kernel may fill in less than was asked. Without the type nothing can be decided; a missing
  // size or time is only noted, for withinBounds() to judge.
  if (!(stx.stx_mask & STATX_TYPE)) return false;
  status.kind = kindOfMode(stx.stx_mode);
  status.inode = stx.stx_ino;
  status.hasSize = (stx.stx_mask & STATX_SIZE) != 0;
  status.size = static_cast<int64_t>(stx.stx_size);
  status.hasTime = (stx.stx_mask & STATX_MTIME) != 0;
  status.seconds = stx.stx_mtime.tv_sec;
  status.nanoseconds = stx.stx_mtime.tv_nsec;
  return true;
}

// Size bounds are inclusive: with 100 and 200, both of those sizes pass and 201 does not. A value
// that is bounded but was not reported fails.
bool EntryFilter::Folder::withinBounds(const Status& status) const {
  const EntryFilter& f = m_filter;
  if (f.m_minSize || f.m_maxSize) {
    if (!status.hasSize) return false;
    if (f.m_minSize && status.size < *f.m_minSize) return false;
    if (f.m_maxSize && status.size > *f.m_maxSize) return false;
  }
  if (f.m_after || f.m_before) {
    if (!status.hasTime) return false;
    // Strict, so a time equal to either bound is out.
    const auto before = [](int64_t s1, int64_t n1, int64_t s2, int64_t n2) { return s1 < s2 || (s1 == s2 && n1 < n2); };
    if (f.m_after && !before(f.m_after->seconds, f.m_after->nanoseconds, status.seconds, status.nanoseconds))
      return false;
    if (f.m_before && !before(status.seconds, status.nanoseconds, f.m_before->seconds, f.m_before->nanoseconds))
      return false;
  }
  return true;
}

std::shared_ptr<CExportList> EntryFilter::Folder::matchingExports(std::string_view name) const {
  // Candidates' names are no NUL-terminated listing.
  const std::string path(name);
  // Not blocking: what was listed as a file may be a FIFO by now.
  const UniqueFd fd(::openat(m_fd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  struct stat st;
  // Checked on the open descriptor, so it is about the very file that is read, whatever the name
  // stands for by then.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  FdSource source(fd.get(), static_cast<uint64_t>(st.st_size));
  std::shared_ptr<CExportList> exports = readBinaryInfo(source, QString(), &*m_filter.m_symbols).exports;
  return exports->Count() > 0 ? exports : nullptr;
}

void EntryFilter::Folder::resolveExports(std::span<Candidate> candidates) {
  if (candidates.empty()) return;
  // Found out once for each Folder, at its first candidates, and remembered.
  if (m_filesystem == Filesystem::Unknown)
    m_filesystem = madeOnReading(m_fd) ? Filesystem::MadeOnReading : Filesystem::Ordinary;
  if (m_filesystem == Filesystem::MadeOnReading) return;
  std::atomic<size_t> next{0};
  std::atomic<bool> outOfMemory{false};
  const auto work = [&] {
    // The shared counter gives each index to one thread, so no two write the same candidate.
    for (size_t i = next++; i < candidates.size(); i = next++) {
      try {
        candidates[i].exports = matchingExports(candidates[i].name);
        candidates[i].matched = candidates[i].exports != nullptr;
      } catch (const std::bad_alloc&) {
        // An exception leaving a thread's function would end the program, so the flag carries it
        // to the calling thread.
        outOfMemory = true;
      }
    }
  };
  // A thread of its own pays for itself over a few files; the spare ones
  // are shared by every listing thread of the walk.
  constexpr size_t kFilesPerThread = 8;
  // 20 candidates ask for 2 extra threads, and fewer than 8 ask for none.
  const SpareThreads spare = spareThreads(static_cast<int>(std::min<size_t>(candidates.size() / kFilesPerThread, 64)));
  const int taken = spare.count();
  std::vector<std::thread> threads;
  try {
    for (int i = 0; i < taken; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: this one reads what they do not.
  } catch (const std::bad_alloc&) {
  }
  // The calling thread works too, so every candidate is dealt with even when no extra thread could
  // be had.
  work();
  // The threads use this call's local variables, so they are joined before it returns or throws.
  for (std::thread& t : threads) t.join();
  if (outOfMemory) throw std::bad_alloc();
}

EntryFilter::SpareThreads::SpareThreads(const EntryFilter& filter, int wanted) : m_filter(filter) {
  for (int spare = m_filter.m_spareThreads.load(); wanted > 0 && spare > 0;) {
    const int taken = std::min(wanted, spare);
    // A failed exchange loads the current number into spare, and the share is worked out again.
    // Wanting 5 with 3 left takes 3; with none left it takes none and does not wait.
    if (m_filter.m_spareThreads.compare_exchange_weak(spare, spare - taken)) {
      m_count = taken;
      break;
    }
  }
}

EntryRole EntryFilter::Folder::decideFiltered(std::string_view name, EntryKind& kind, uint64_t& inode) const {
  const EntryFilter& f = m_filter;
  const bool named = m_match && f.m_types.toInt() != 0 && f.m_names.matches(name);
  const bool mayEnter = m_enter && (kind == EntryKind::Folder || kind == EntryKind::Unknown);
  if (!named && !mayEnter) return EntryRole::Skipped;
  // An excluded folder is not entered either, so everything below it is left out.
  if (f.m_excluded && f.m_excluded->matches(name)) return EntryRole::Skipped;

  // Looked up when the kind is unknown, and for the bounds once all else
  // that the name tells allows a match: so a match always has its status.
  Status status{};
  if (kind == EntryKind::Unknown || (named && f.m_needsStatus && f.m_types.testFlag(typeOf(kind)))) {
    if (!lookUp(name, status)) return EntryRole::Skipped;  // vanished
    kind = status.kind;
    inode = status.inode;
  }
  // Uses the kind as just looked up, so an entry listed as Unknown can turn out to be a folder to
  // enter.
  const bool child = m_enter && kind == EntryKind::Folder;
  bool match = named && f.m_types.testFlag(typeOf(kind));
  if (match && f.m_needsStatus) match = withinBounds(status);
  // Only regular files export, and never folders, so a candidate is no child.
  if (match && f.m_symbols && kind == EntryKind::Regular) return EntryRole::MatchIfExports;
  // In a search for symbols nothing but a regular file can match, yet folders are still entered to
  // reach the files in them.
  if (f.m_symbols) match = false;
  if (match) return child ? EntryRole::MatchAndChild : EntryRole::Match;
  return child ? EntryRole::Child : EntryRole::Skipped;
}

}  // namespace ombrix
