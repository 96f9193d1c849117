// SPDX-License-Identifier: MIT
// Inside the library: what one search or one update does with the index.
//
// The walk's listing threads ask the session, each through a Thread of its
// own, for the record of a folder, whose stamps they then compare with the
// folder's, and hand it the listings they made; the session keeps one Volume for each
// filesystem the walk meets, with the file it reads and the one it writes.
// Volumes are made under one lock and live as long as the session; each
// writer has a lock of its own. commit() runs on one thread once the walks
// are over.
#pragma once

#include "index/folderrecord.h"
#include "index/indexfile.h"
#include "records/uniquefd.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrix {

class IndexSession {
 public:
  enum class Mode {
    Read,     // takes unchanged folders from the index, writes nothing
    Refresh,  // also puts the folders it lists into the index files it read
    Rebuild,  // makes the index anew of what the walks meet, reusing unchanged folders
  };

  // One filesystem's part of the session.
  struct Volume;

  // What one listing thread keeps from one folder to the next.
  struct Thread {
    Thread() = default;
    // Hands over the records still gathered: a thread's last folders reach
    // the writer when its walk is over.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    dev_t device = 0;
    Volume* volume = nullptr;
    bool known = false;
    std::vector<std::pair<const IndexFileReader*, IndexFileReader::Cursor>> cursors;
    std::string record;
    std::vector<uint32_t> order;
    // Records to write, gathered so that the writer's lock is taken once
    // for many folders rather than for each.
    struct Pending {
      uint64_t inode;
      uint32_t size;
      uint32_t entries;
    };
    IndexSession* session = nullptr;
    Volume* pendingVolume = nullptr;
    std::string pending;
    std::vector<Pending> pendingSlots;
  };

  // A session on the index in the folder at path. Read sessions use the
  // folder only when it is the user's own (openIndexFolder); the others
  // make it when missing, and error() tells when they cannot.
  IndexSession(const QByteArray& path, Mode mode);
  ~IndexSession();
  IndexSession(const IndexSession&) = delete;
  IndexSession& operator=(const IndexSession&) = delete;

  Mode mode() const { return m_mode; }
  // The system's error number when the folder cannot be used for writing.
  int error() const { return m_error; }
  // When the session began: listings whose stamps are not older than this
  // by the settling margin are not written.
  Stamp startTime() const { return m_start; }

  // The part of the filesystem on device, met through fd, a descriptor on
  // it; null when the session neither reads nor writes anything of it.
  Volume* volume(dev_t device, int fd, Thread& thread);
  // The same for a device met before; null for one never met.
  Volume* knownVolume(dev_t device, Thread& thread);

  // The index's record of the folder inode, as the last refresh or else the
  // last update listed it; record stays valid until the thread's next call.
  bool find(Volume& volume, uint64_t inode, Thread& thread, std::string_view& record);
  // The same, when the record's stamps are still stamps.
  bool lookup(Volume& volume, uint64_t inode, const FolderStamps& stamps, Thread& thread, std::string_view& record);

  // Whether the session writes listings of this volume.
  bool records(const Volume& volume) const;

  // A folder taken unchanged from the index: a rebuild writes it again.
  void keep(Volume& volume, uint64_t inode, std::string_view record, Thread& thread);
  // A folder listed now, record made with FolderRecordWriter from stamps
  // read before the listing: written when they had settled by startTime().
  void record(Volume& volume, uint64_t inode, const FolderStamps& stamps, std::string_view record, uint32_t entries,
              Thread& thread);

  // Folders and entries an update or a refresh listed or took so far, for
  // progress.
  uint64_t folders() const { return m_folders.load(std::memory_order_relaxed); }
  uint64_t entries() const { return m_entries.load(std::memory_order_relaxed); }
  // Folders listed but not written, their stamps too new.
  uint64_t unsettled() const { return m_unsettled.load(std::memory_order_relaxed); }

  // Writes what the session has to write. A refresh writes what it listed,
  // with what earlier refreshes listed, beside the index, and merges the
  // two once that holds more than a quarter of the index's folders. A rebuild replaces the
  // whole index: files of filesystems it did not meet, files of refreshes,
  // and files left behind by writers that crashed are removed. Returns 0
  // or the system's error number of the first failure; the files that could
  // be written are.
  int commit();

 private:
  Volume* makeVolume(dev_t device, int fd);
  void gather(Volume& volume, uint64_t inode, std::string_view record, uint32_t entries, Thread& thread);
  void flush(Thread& thread);
  int commitRefresh(Volume& volume);
  void cleanFolder(const std::unordered_set<std::string>& written);

  Mode m_mode;
  int m_error = 0;
  Stamp m_start;
  uint64_t m_credentials;
  UniqueFd m_folder;
  std::mutex m_mutex;
  std::unordered_map<dev_t, std::unique_ptr<Volume>> m_volumes;  // null for filesystems left out
  alignas(64) std::atomic<uint64_t> m_folders{0};
  std::atomic<uint64_t> m_entries{0};
  std::atomic<uint64_t> m_unsettled{0};
};

// A filesystem's index is one file that updates write whole, and one of
// the folders that searches listed anew since, which refreshes write: its
// size follows the changes, not the index. Lookups try the second first.
struct IndexSession::Volume {
  FilesystemId filesystem;
  std::string fileName;
  std::string freshName;
  std::unique_ptr<IndexFileReader> reader;  // null when the index has no usable file
  std::unique_ptr<IndexFileReader> fresh;   // what searches added to reader, if any
  std::mutex mutex;                         // for the writer and written
  std::unique_ptr<IndexFileWriter> writer;  // made with the first record to write
  std::unordered_set<uint64_t> written;     // inodes written, for a refresh
};

}  // namespace ombrix
