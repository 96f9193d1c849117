// SPDX-License-Identifier: MIT
#include "indexedsearches.h"

#include "walk/folderlisting_testing.h"

#include <ombrix/namecodec.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix::test {

namespace {

// Atomic because a search with g_threads above 1 lists folders on helper threads too, and they all
// count here.
std::atomic<int> g_listed{0};

// getdents64 returns 0 only at a folder's end, so a folder read in several calls counts once and
// one whose read fails (-1) not at all.
long countingReader(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  if (n == 0) g_listed.fetch_add(1);
  return n;
}

// The kernel's record, as getdents64 fills the buffer.
struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
};

// Records vary in length, so the walk over the buffer steps by each d_reclen. With n at 0 or -1
// the loop doesn't run.
long countingReaderWithoutTypes(int fd, void* buffer, size_t size) {
  const long n = countingReader(fd, buffer, size);
  for (long pos = 0; pos < n;) {
    auto* d = reinterpret_cast<Dirent64*>(static_cast<char*>(buffer) + pos);
    d->d_type = DT_UNKNOWN;
    pos += d->d_reclen;
  }
  return n;
}

std::string bytesOf(const QString& path) { return std::string(encodeName(path).constData()); }

}  // namespace

int g_threads = 1;

void EventLines::Found(const std::shared_ptr<CFileInfo>& info) { text += "F " + bytesOf(info->FullPath()) + "\n"; }

void EventLines::SearchStatus(const QString& folder, bool& cancel) {
  text += "S " + bytesOf(folder) + "\n";
  if (onStatus) onStatus(folder);
  // Counted before the comparison: stopAt 1 cancels at the first call, and 0 never matches.
  if (++statuses == stopAt) cancel = true;
}

void EventLines::folderError(const QString& folder, int error, const QString&) {
  text += "E " + bytesOf(folder) + " " + std::to_string(error) + "\n";
}

// The reader is shared by everything that lists, so counters must not overlap: the first to go
// would take the reader from the other.
ListingCounter::ListingCounter() { setDirentReader(countingReader); }
void ListingCounter::leaveKindsOpen() { setDirentReader(countingReaderWithoutTypes); }
ListingCounter::~ListingCounter() { setDirentReader(nullptr); }

std::string mountRamfs(const std::string& folder) {
  if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: ") + std::strerror(errno);
  // The new namespace may still share its mounts with the parent's. Made private first, the ramfs
  // stays unseen outside the child.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", folder.c_str(), "ramfs", 0, nullptr) != 0)
    return std::string("skip: ") + std::strerror(errno);
  return std::string();
}

SearchOutcome searchWith(const std::string& root, const std::shared_ptr<CFileIndex>& index, IndexUse use,
                         const char* pattern, bool subfolders, const CSearchOptions& options, int stopAt) {
  EventLines lines;
  lines.stopAt = stopAt;
  auto search = std::make_shared<CFileSearch>();
  search->setThreads(g_threads);
  search->setEvents(&lines);
  search->setSearchPath(decodeName(root));
  search->setIncludeSubfolders(subfolders);
  search->setOptions(options);
  if (index) search->setIndex(index, use);
  // Reset just before the search, so that the count is of this search alone; two at once would mix
  // theirs.
  g_listed = 0;
  search->Search(QString::fromUtf8(pattern));
  return SearchOutcome{lines.text, g_listed.load()};
}

}  // namespace ombrix::test
