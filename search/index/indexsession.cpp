// SPDX-License-Identifier: MIT
#include "index/indexsession.h"

#include "index/indexfolder.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {

namespace {

// Serves folder records from the index files to the listing threads and collects the records to be
// written. A thread resolves a device to a Volume, looks up a folder's record there, and hands
// back either the reused record through keep() or a new listing through record(). Both may end in
// the thread's own buffer, which flush() moves to the volume's shared writer under that volume's
// lock. commit() puts the writers' files in place, so the Thread objects have to be destroyed, and
// thereby flushed, before it runs and while the session still exists.
uint32_t entriesOf(std::string_view record) {
  FolderRecordReader reader;
  return reader.open(record) ? reader.count() : 0;
}

// A file left by a writer that is gone: a temporary name that no writer
// holds locked.
bool abandoned(int dirfd, const char* name) {
  // O_NONBLOCK keeps the open from hanging on a FIFO of that name, and O_NOFOLLOW refuses a link.
  UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // The attempt fails at once while a writer holds its lock. A lock won here goes again when fd
  // closes on return.
  return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

IndexSession::IndexSession(const QByteArray& path, Mode mode)
    : m_mode(mode), m_start(stampNow()), m_credentials(credentialsFingerprint()) {
  // Only a rebuild may make the folder or change its permissions. The other modes take it as it
  // is; when it cannot be used, m_error stays 0 and makeVolume() returns null for every device.
  if (mode == Mode::Rebuild)
    m_error = openIndexFolderForWriting(path, m_folder);
  else
    m_folder = openIndexFolder(path);
}

IndexSession::~IndexSession() = default;

// Runs with m_mutex held. It enters the volume in m_volumes only on success; the null entry for a
// filesystem left out is the caller's to make.
IndexSession::Volume* IndexSession::makeVolume(dev_t device, int fd) {
  FilesystemId id;
  if (!m_folder.valid() || !indexableFilesystem(fd, device, id)) return nullptr;
  auto volume = std::make_unique<Volume>();
  volume->filesystem = id;
  volume->fileName = indexFileName(id);
  volume->freshName = freshFileName(id);
  volume->reader = IndexFileReader::open(m_folder.get(), volume->fileName, id, m_credentials);
  if (volume->reader) {
    volume->fresh = IndexFileReader::open(m_folder.get(), volume->freshName, id, m_credentials);
    // Made for an index since replaced.
    if (volume->fresh && volume->fresh->header().base != volume->reader->identity()) volume->fresh.reset();
  }
  // Only a rebuild makes files for filesystems that have none.
  if (!volume->reader && m_mode != Mode::Rebuild) return nullptr;
  Volume* made = volume.get();
  m_volumes.emplace(device, std::move(volume));
  return made;
}

// The thread remembers its last device, a null answer included, so a walk that stays on one
// filesystem takes m_mutex once rather than at each folder.
IndexSession::Volume* IndexSession::volume(dev_t device, int fd, Thread& thread) {
  if (thread.known && thread.device == device) return thread.volume;
  Volume* found;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_volumes.find(device);
    if (it != m_volumes.end()) {
      found = it->second.get();
    } else {
      found = makeVolume(device, fd);
      // The null entry spares later threads the same probing of the filesystem and its files.
      if (!found) m_volumes.emplace(device, nullptr);
    }
  }
  thread.known = true;
  thread.device = device;
  thread.volume = found;
  return found;
}

IndexSession::Volume* IndexSession::knownVolume(dev_t device, Thread& thread) {
  if (thread.known && thread.device == device) return thread.volume;
  std::lock_guard lock(m_mutex);
  const auto it = m_volumes.find(device);
  // Not remembered in the thread: another thread may still meet this device through volume().
  if (it == m_volumes.end()) return nullptr;
  thread.known = true;
  thread.device = device;
  thread.volume = it->second.get();
  return thread.volume;
}

bool IndexSession::find(Volume& volume, uint64_t inode, Thread& thread, std::string_view& record) {
  // A refresh's listing of a folder is never older than the update's: a
  // file of refreshes made before the last update is not used.
  for (const IndexFileReader* file : {volume.fresh.get(), volume.reader.get()}) {
    if (!file) continue;
    IndexFileReader::Cursor* cursor = nullptr;
    // The cursor is looked up anew for each file, because emplace_back() may move the ones already
    // in the vector.
    for (auto& [owner, c] : thread.cursors)
      if (owner == file) cursor = &c;
    if (!cursor) cursor = &thread.cursors.emplace_back(file, IndexFileReader::Cursor()).second;
    if (file->find(inode, *cursor, record)) return true;
  }
  return false;
}

// A record that does not open or has other stamps counts as a miss. record may be set even then,
// so only the result tells whether to use it.
bool IndexSession::lookup(Volume& volume, uint64_t inode, const FolderStamps& stamps, Thread& thread,
                          std::string_view& record) {
  FolderRecordReader reader;
  return find(volume, inode, thread, record) && reader.open(record) && reader.stamps() == stamps;
}

bool IndexSession::records(const Volume&) const { return m_mode != Mode::Read; }

void IndexSession::keep(Volume& volume, uint64_t inode, std::string_view record, Thread& thread) {
  // Only an update counts, for its progress: a search's threads would
  // contend for the counters at every folder.
  if (m_mode != Mode::Rebuild) return;
  // A refresh has returned by now: its unchanged folders need no writing, since commitRefresh()
  // carries them over.
  const uint32_t entries = entriesOf(record);
  m_folders.fetch_add(1, std::memory_order_relaxed);
  m_entries.fetch_add(entries, std::memory_order_relaxed);
  gather(volume, inode, record, entries, thread);
}

void IndexSession::record(Volume& volume, uint64_t inode, const FolderStamps& stamps, std::string_view record,
                          uint32_t entries, Thread& thread) {
  if (m_mode == Mode::Read) return;
  m_folders.fetch_add(1, std::memory_order_relaxed);
  m_entries.fetch_add(entries, std::memory_order_relaxed);
  // A folder changed this close to the start could change again without its stamps moving, and its
  // record would then pass lookup() while out of date. It is still counted in folders().
  if (!settledBefore(stamps, m_start)) {
    m_unsettled.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  gather(volume, inode, record, entries, thread);
}

void IndexSession::gather(Volume& volume, uint64_t inode, std::string_view record, uint32_t entries, Thread& thread) {
  constexpr size_t kGathered = size_t{16} << 10;
  // The buffer holds records of one volume at a time, so a change of volume empties it first.
  if (thread.pendingVolume != &volume) flush(thread);
  thread.session = this;
  thread.pendingVolume = &volume;
  thread.pendingSlots.push_back(Thread::Pending{inode, static_cast<uint32_t>(record.size()), entries});
  thread.pending.append(record);
  if (thread.pending.size() >= kGathered) flush(thread);
}

void IndexSession::flush(Thread& thread) {
  Volume* volume = thread.pendingVolume;
  if (!volume) return;
  {
    std::lock_guard lock(volume->mutex);
    if (!volume->writer) {
      IndexHeader header{volume->filesystem, m_credentials, m_start};
      // A refresh has a reader here, since makeVolume() gives no volume without one outside a
      // rebuild. The base lets later sessions tell whether the file still belongs to the index.
      if (m_mode == Mode::Refresh) header.base = volume->reader->identity();
      volume->writer = std::make_unique<IndexFileWriter>(m_folder.get(), header);
    }
    // The records lie end to end: sizes 100 and 60 are read at offsets 0 and 100.
    size_t at = 0;
    for (const Thread::Pending& p : thread.pendingSlots) {
      volume->writer->add(p.inode, std::string_view(thread.pending).substr(at, p.size), p.entries);
      if (m_mode == Mode::Refresh) volume->written.insert(p.inode);
      at += p.size;
    }
  }
  thread.pending.clear();
  thread.pendingSlots.clear();
  thread.pendingVolume = nullptr;
}

IndexSession::Thread::~Thread() {
  // An exception leaving a destructor would end the program.
  try {
    if (session) session->flush(*this);
  } catch (const std::bad_alloc&) {
    // Those folders are left out of the index: searches list them.
  }
}

int IndexSession::commitRefresh(Volume& volume) {
  // What earlier refreshes listed and this one did not list again stays.
  if (volume.fresh) {
    volume.fresh->forEach([&](uint64_t inode, std::string_view record) {
      // insert() succeeds only for inodes this session has not written, so the newer listing wins.
      // Afterwards written holds the inodes of both, which the merge below relies on.
      if (volume.written.insert(inode).second) volume.writer->add(inode, record, entriesOf(record));
      return true;
    });
  }
  if (const int error = volume.writer->commit(volume.freshName)) return error;
  volume.writer.reset();
  const std::unique_ptr<IndexFileReader> added =
      IndexFileReader::open(m_folder.get(), volume.freshName, volume.filesystem, m_credentials);
  // With 1000 folders in the index, 250 refreshed ones stay beside it and 251 cause a merge.
  if (!added || added->header().folders <= volume.reader->header().folders / 4) return 0;
  // Grown past a quarter of the index's folders: the two become one index,
  // which the file just written no longer applies to.
  IndexFileWriter merged(m_folder.get(), IndexHeader{volume.filesystem, m_credentials, volume.reader->header().time});
  added->forEach([&](uint64_t inode, std::string_view record) {
    merged.add(inode, record, entriesOf(record));
    return true;
  });
  volume.reader->forEach([&](uint64_t inode, std::string_view record) {
    if (!volume.written.count(inode)) merged.add(inode, record, entriesOf(record));
    return true;
  });
  // The merged index goes in first: if the process stops before the unlink, the leftover file
  // names the old index as its base and makeVolume() drops it.
  if (const int error = merged.commit(volume.fileName)) return error;
  ::unlinkat(m_folder.get(), volume.freshName.c_str(), 0);
  return 0;
}

int IndexSession::commit() {
  if (m_mode == Mode::Read) return 0;
  int first = m_error;
  std::unordered_set<std::string> met;
  std::lock_guard lock(m_mutex);
  for (auto& [device, volume] : m_volumes) {
    if (!volume) continue;
    // Entered before the writer is checked, so that cleanFolder() also spares the index of a
    // filesystem that was met but had nothing written.
    met.insert(volume->fileName);
    std::lock_guard volumeLock(volume->mutex);
    if (!volume->writer) continue;
    const int error = m_mode == Mode::Refresh ? commitRefresh(*volume) : volume->writer->commit(volume->fileName);
    // The loop goes on after a failure, so one volume's error does not keep the others from being
    // written.
    if (first == 0) first = error;
    volume->writer.reset();
  }
  if (m_mode == Mode::Rebuild && m_folder.valid()) cleanFolder(met);
  return first;
}

void IndexSession::cleanFolder(const std::unordered_set<std::string>& met) {
  // closedir() closes the descriptor given to fdopendir(), so it gets one of its own and m_folder
  // stays open.
  const int fd = ::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names are collected first and removed after the reading, so that the folder does not change
  // under readdir().
  std::vector<std::string> remove;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // What refreshes added is in the new index now.
    if ((isIndexFileName(name) && !met.count(std::string(name))) || isFreshFileName(name) ||
        (isTemporaryIndexName(name) && abandoned(m_folder.get(), entry->d_name)))
      remove.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : remove) ::unlinkat(m_folder.get(), name.c_str(), 0);
}

}  // namespace ombrix
