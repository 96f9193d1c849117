// SPDX-License-Identifier: MIT
// For the tests of searches with an index: a search's events as text, and
// how many folders it read from the disk.
#pragma once

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace ombrix::test {

// Every event of a search as a line: "S folder", "F match", "E folder error".
class EventLines : public CFileSearchEvents {
 public:
  std::string text;
  std::function<void(const QString&)> onStatus;  // after the line is written
  int stopAt = 0;                                // cancels at this SearchStatus(), counted from 1; 0 never
  int statuses = 0;                              // SearchStatus() calls so far

  void Found(const std::shared_ptr<CFileInfo>& info) override;
  void SearchStatus(const QString& folder, bool& cancel) override;
  void folderError(const QString& folder, int error, const QString& reason) override;
};

struct SearchOutcome {
  std::string events;
  int listed;  // folders read from the disk to their end
};

// The threads every search and update of a case walks with (setThreads()).
extern int g_threads;

// Counts the folders that searches read from the disk, from now on, until
// the counter goes.
class ListingCounter {
 public:
  ListingCounter();
  ~ListingCounter();
  ListingCounter(const ListingCounter&) = delete;
  ListingCounter& operator=(const ListingCounter&) = delete;

  // From now on the listings leave every entry's kind open, as some
  // filesystems do, so that the walk looks each one up.
  void leaveKindsOpen();
};

// In a child process (runInChild): mounts a ramfs on folder, in a mount
// namespace of the child's own. ramfs stamps with the kernel's coarse clock
// alone, so changes made within one tick leave a folder's stamps as they
// were. Returns "", or "skip: " and why it cannot (it takes root).
std::string mountRamfs(const std::string& folder);

// Searches root for pattern with g_threads threads, with the index or
// without (null); ListingCounter must be alive for listed to count.
SearchOutcome searchWith(const std::string& root, const std::shared_ptr<CFileIndex>& index,
                         IndexUse use = IndexUse::Read, const char* pattern = "*", bool subfolders = true,
                         const CSearchOptions& options = CSearchOptions(), int stopAt = 0);

}  // namespace ombrix::test
