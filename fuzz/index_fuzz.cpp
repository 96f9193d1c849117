// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the index reader, as the file of a filesystem's
// index and as one folder's record, and reads everything it finds as a
// search would. (Fuzz builds take every checksum as good, so that inputs
// reach the parts behind them.)
#include "index/folderrecord.h"
#include "index/indexfile.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int scratchFile() {
  static const int fd = memfd_create("index_fuzz", MFD_CLOEXEC);
  return fd;
}

// Reads every entry of a record; the names must be names a folder lists.
void readRecord(std::string_view bytes) {
  ombrix::FolderRecordReader reader;
  if (!reader.open(bytes)) return;
  std::string_view name;
  ombrix::EntryKind kind;
  uint64_t inode;
  std::string previous;
  while (reader.next(name, kind, inode)) {
    if (!ombrix::isEntryName(name) || (!previous.empty() && name <= std::string_view(previous))) std::abort();
    previous.assign(name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readRecord(bytes);

  const int fd = scratchFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const auto reader = ombrix::IndexFileReader::fromFile(ombrix::UniqueFd(dup(fd)), size);
  if (!reader) return 0;
  std::vector<uint64_t> inodes;
  reader->forEach([&](uint64_t inode, std::string_view record) {
    readRecord(record);
    inodes.push_back(inode);
    return inodes.size() < 100000;
  });
  // Looked up one by one too, with and beside each inode listed.
  ombrix::IndexFileReader::Cursor cursor;
  std::string_view record;
  for (uint64_t inode : inodes) {
    for (uint64_t probe : {inode, inode + 1, inode - 1})
      if (reader->find(probe, cursor, record)) readRecord(record);
  }
  return 0;
}
