// SPDX-License-Identifier: MIT
#include "index/indexfile.h"

#include "index/checksum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {

namespace {

constexpr char kMagic[8] = {'O', 'M', 'B', 'R', 'I', 'X', 'I', 'X'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderSize = 128;
constexpr uint64_t kBlockSize = 4096;
constexpr uint32_t kSlotSize = 24;
constexpr uint32_t kSlotsPerBlock = 170;  // 4080 bytes, then the count and the checksum
constexpr size_t kWriteBuffer = size_t{1} << 20;
// A lookup reads this much at once, so that the records of neighbouring
// folders written one after the other come with one call. Records are
// written in the order the walk's threads list folders, not in walk order,
// and a search's threads meet them in another order again: a page holds
// the neighbours that are of use, and more would be copied for nothing.
constexpr uint64_t kWindow = uint64_t{4} << 10;
// What a file may claim, whatever its size says (a sparse file can say
// anything): a table of 170 million folders, a folder of millions of
// entries. A real index never comes near; a larger claim makes the file, or
// the folder, unusable rather than make a reader allocate it.
constexpr uint64_t kMostBlocks = uint64_t{1} << 20;
constexpr uint32_t kMostRecord = uint32_t{1} << 28;

template <typename T>
void put(char* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

template <typename T>
T get(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// Reads exactly size bytes at offset; false on a failure or a short read.
bool readAt(int fd, char* buffer, uint64_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    size -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

int writeAt(int fd, const char* bytes, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

std::string temporaryName() {
  static std::atomic<uint64_t> counter{0};
  std::random_device random;
  char name[64];
  std::snprintf(name, sizeof name, ".new-%d-%llx-%llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)),
                static_cast<unsigned long long>(random()) << 32 | random());
  return name;
}

}  // namespace

// ---- Writing -----------------------------------------------------------------

IndexFileWriter::IndexFileWriter(int dirfd, const IndexHeader& header)
    : m_dirfd(dirfd), m_header(header), m_offset(kHeaderSize) {
  m_header.folders = 0;
  m_header.entries = 0;
  for (int attempt = 0; attempt < 16 && !m_fd.valid(); ++attempt) {
    m_tempName = temporaryName();
    m_fd = UniqueFd(::openat(dirfd, m_tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd.valid() && errno != EEXIST) break;
  }
  if (!m_fd.valid()) {
    m_error = errno;
    m_tempName.clear();
    return;
  }
  // Held while it is written, so that a clean-up of files left by a crash
  // tells this one from those.
  ::flock(m_fd.get(), LOCK_EX | LOCK_NB);
  m_buffer.reserve(kWriteBuffer);
}

IndexFileWriter::~IndexFileWriter() {
  if (!m_committed && !m_tempName.empty()) ::unlinkat(m_dirfd, m_tempName.c_str(), 0);
}

void IndexFileWriter::fail(int error) {
  if (m_error == 0) m_error = error;
}

void IndexFileWriter::flushBuffer() {
  if (m_buffer.empty() || m_error != 0) return;
  const uint64_t at = m_offset - m_buffer.size();
  if (const int error = writeAt(m_fd.get(), m_buffer.data(), m_buffer.size(), at)) fail(error);
  m_buffer.clear();
}

void IndexFileWriter::write(std::string_view bytes) {
  if (m_error != 0) return;
  if (m_buffer.size() + bytes.size() > kWriteBuffer) {
    flushBuffer();
    if (bytes.size() > kWriteBuffer) {
      if (const int error = writeAt(m_fd.get(), bytes.data(), bytes.size(), m_offset)) fail(error);
      m_offset += bytes.size();
      return;
    }
  }
  m_buffer.append(bytes);
  m_offset += bytes.size();
}

void IndexFileWriter::add(uint64_t inode, std::string_view record, uint32_t entries) {
  if (m_error != 0 || record.size() > kMostRecord) return;
  m_slots.push_back(IndexSlot{inode, m_offset, static_cast<uint32_t>(record.size()), crc32c(record)});
  m_header.entries += entries;
  write(record);
}

int IndexFileWriter::commit(const std::string& name) {
  if (m_error == 0) {
    // The first of each inode stays.
    std::stable_sort(m_slots.begin(), m_slots.end(),
                     [](const IndexSlot& a, const IndexSlot& b) { return a.inode < b.inode; });
    m_slots.erase(std::unique(m_slots.begin(), m_slots.end(),
                              [](const IndexSlot& a, const IndexSlot& b) { return a.inode == b.inode; }),
                  m_slots.end());
    m_header.folders = m_slots.size();
    const uint64_t tableOffset = m_offset;
    const uint64_t blocks = (m_slots.size() + kSlotsPerBlock - 1) / kSlotsPerBlock;
    std::string fence;
    fence.resize(blocks * 8 + 4);
    std::string block(kBlockSize, '\0');
    for (uint64_t b = 0; b < blocks; ++b) {
      std::fill(block.begin(), block.end(), '\0');
      const size_t first = b * kSlotsPerBlock;
      const auto count = static_cast<uint32_t>(std::min<size_t>(kSlotsPerBlock, m_slots.size() - first));
      for (uint32_t i = 0; i < count; ++i) {
        const IndexSlot& s = m_slots[first + i];
        char* p = block.data() + size_t{i} * kSlotSize;
        put<uint64_t>(p, s.inode);
        put<uint64_t>(p + 8, s.offset);
        put<uint32_t>(p + 16, s.size);
        put<uint32_t>(p + 20, s.crc);
      }
      put<uint32_t>(block.data() + kBlockSize - 8, count);
      put<uint32_t>(block.data() + kBlockSize - 4, crc32c(std::string_view(block.data(), kBlockSize - 4)));
      put<uint64_t>(fence.data() + b * 8, m_slots[first].inode);
      write(block);
    }
    put<uint32_t>(fence.data() + blocks * 8, crc32c(std::string_view(fence.data(), blocks * 8)));
    const uint64_t fenceOffset = m_offset;
    write(fence);
    flushBuffer();

    char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, 8);
    put<uint32_t>(header + 8, kVersion);
    put<uint32_t>(header + 12, static_cast<uint32_t>(kHeaderSize));
    put<uint64_t>(header + 16, m_offset);
    put<uint64_t>(header + 24, m_header.filesystem.device);
    put<uint64_t>(header + 32, m_header.filesystem.fsid);
    put<uint64_t>(header + 40, m_header.filesystem.type);
    put<uint64_t>(header + 48, m_header.credentials);
    put<int64_t>(header + 56, m_header.time.seconds);
    put<uint32_t>(header + 64, m_header.time.nanoseconds);
    put<uint64_t>(header + 72, m_header.folders);
    put<uint64_t>(header + 80, m_header.entries);
    put<uint64_t>(header + 88, tableOffset);
    put<uint64_t>(header + 96, blocks);
    put<uint64_t>(header + 104, fenceOffset);
    put<uint64_t>(header + 112, m_header.base);
    put<uint32_t>(header + 124, crc32c(std::string_view(header, 124)));
    if (m_error == 0) {
      if (const int error = writeAt(m_fd.get(), header, kHeaderSize, 0)) fail(error);
    }
  }
  if (m_error == 0 && ::fsync(m_fd.get()) != 0) fail(errno);
  if (m_error == 0 && ::renameat(m_dirfd, m_tempName.c_str(), m_dirfd, name.c_str()) != 0) fail(errno);
  if (m_error != 0) return m_error;
  m_committed = true;
  // The new name lasts only once the folder is on the disk too.
  ::fsync(m_dirfd);
  return 0;
}

// ---- Reading -----------------------------------------------------------------

std::unique_ptr<IndexFileReader> IndexFileReader::open(int dirfd, const std::string& name,
                                                       const FilesystemId& filesystem, uint64_t credentials) {
  // O_NONBLOCK: a FIFO put in its place must not hang the search.
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return nullptr;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_nlink != 1 || st.st_size < 0)
    return nullptr;
  std::unique_ptr<IndexFileReader> reader = fromFile(std::move(fd), static_cast<uint64_t>(st.st_size));
  if (!reader || !(reader->m_header.filesystem == filesystem) || reader->m_header.credentials != credentials)
    return nullptr;
  return reader;
}

std::unique_ptr<IndexFileReader> IndexFileReader::fromFile(UniqueFd fd, uint64_t size) {
  char header[kHeaderSize];
  if (size < kHeaderSize || !readAt(fd.get(), header, kHeaderSize, 0)) return nullptr;
  if (std::memcmp(header, kMagic, 8) != 0 || get<uint32_t>(header + 8) != kVersion ||
      get<uint32_t>(header + 12) != kHeaderSize ||
      !checksumHolds(get<uint32_t>(header + 124), std::string_view(header, 124)))
    return nullptr;
  std::unique_ptr<IndexFileReader> reader(new IndexFileReader(std::move(fd)));
  IndexHeader& h = reader->m_header;
  const auto fileSize = get<uint64_t>(header + 16);
  h.filesystem = FilesystemId{get<uint64_t>(header + 24), get<uint64_t>(header + 32), get<uint64_t>(header + 40)};
  h.credentials = get<uint64_t>(header + 48);
  h.time = Stamp{get<int64_t>(header + 56), get<uint32_t>(header + 64)};
  h.folders = get<uint64_t>(header + 72);
  h.entries = get<uint64_t>(header + 80);
  h.base = get<uint64_t>(header + 112);
  reader->m_identity = size << 32 ^ get<uint32_t>(header + 124);
  const auto tableOffset = get<uint64_t>(header + 88);
  const auto blocks = get<uint64_t>(header + 96);
  const auto fenceOffset = get<uint64_t>(header + 104);
  // Every part where the others say it is, within the file as it is; the
  // sizes checked one by one, so that nothing overflows.
  if (fileSize != size || tableOffset < kHeaderSize || tableOffset > size ||
      blocks > (size - tableOffset) / kBlockSize || blocks > kMostBlocks ||
      fenceOffset != tableOffset + blocks * kBlockSize || size - fenceOffset != blocks * 8 + 4)
    return nullptr;
  // Every block full but the last, which holds at least one slot.
  if (h.folders > blocks * kSlotsPerBlock || (blocks > 0 && h.folders <= (blocks - 1) * kSlotsPerBlock)) return nullptr;
  reader->m_tableOffset = tableOffset;
  std::vector<char> fence(blocks * 8 + 4);
  if (!readAt(reader->m_fd.get(), fence.data(), fence.size(), fenceOffset)) return nullptr;
  if (!checksumHolds(get<uint32_t>(fence.data() + blocks * 8), std::string_view(fence.data(), blocks * 8)))
    return nullptr;
  reader->m_fence.resize(blocks);
  reader->m_blocks = std::make_unique<std::atomic<char*>[]>(blocks);
  for (uint64_t b = 0; b < blocks; ++b) {
    reader->m_fence[b] = get<uint64_t>(fence.data() + b * 8);
    if (b > 0 && reader->m_fence[b] <= reader->m_fence[b - 1]) return nullptr;
  }
  return reader;
}

bool IndexFileReader::markDamaged() const {
  m_damaged.store(true, std::memory_order_relaxed);
  return false;
}

uint32_t IndexFileReader::blockCount(const char* table) { return get<uint32_t>(table + kBlockSize - 8); }

IndexSlot IndexFileReader::slotAt(const char* table, uint32_t i) {
  const char* p = table + size_t{i} * kSlotSize;
  return IndexSlot{get<uint64_t>(p), get<uint64_t>(p + 8), get<uint32_t>(p + 16), get<uint32_t>(p + 20)};
}

IndexFileReader::~IndexFileReader() {
  if (!m_blocks) return;
  for (uint64_t b = 0; b < m_fence.size(); ++b) delete[] m_blocks[b].load();
}

const char* IndexFileReader::loadBlock(uint64_t block) const {
  if (const char* known = m_blocks[block].load(std::memory_order_acquire)) return known;
  std::unique_ptr<char[]> read(new char[kBlockSize]);
  char* p = read.get();
  if (!readAt(m_fd.get(), p, kBlockSize, m_tableOffset + block * kBlockSize)) return nullptr;
  if (!checksumHolds(get<uint32_t>(p + kBlockSize - 4), std::string_view(p, kBlockSize - 4))) return nullptr;
  const uint32_t count = blockCount(p);
  const bool last = block + 1 == m_fence.size();
  const uint64_t expected = last ? m_header.folders - block * kSlotsPerBlock : kSlotsPerBlock;
  if (count != expected || count == 0) return nullptr;
  // The slots ascend from the fence's inode, and lie below the next block's.
  for (uint32_t i = 0; i < count; ++i) {
    const IndexSlot s = slotAt(p, i);
    if (i == 0 ? s.inode != m_fence[block] : s.inode <= slotAt(p, i - 1).inode) return nullptr;
    if (!last && s.inode >= m_fence[block + 1]) return nullptr;
    if (s.offset < kHeaderSize || s.offset > m_tableOffset || s.size > m_tableOffset - s.offset || s.size > kMostRecord)
      return nullptr;
  }
  // Another thread may have read it meanwhile: then its copy is the one.
  char* expectedNull = nullptr;
  if (m_blocks[block].compare_exchange_strong(expectedNull, p, std::memory_order_acq_rel)) return read.release();
  return expectedNull;
}

bool IndexFileReader::loadRecord(const IndexSlot& slot, Cursor& cursor, std::string_view& record) const {
  if (cursor.reader != this) {
    cursor.reader = this;
    cursor.window.clear();
  }
  const bool inWindow = !cursor.window.empty() && slot.offset >= cursor.windowOffset &&
                        slot.offset + slot.size <= cursor.windowOffset + cursor.window.size();
  if (!inWindow) {
    const uint64_t size = std::max<uint64_t>(slot.size, std::min(kWindow, m_tableOffset - slot.offset));
    // What one huge folder needed is not kept for the rest of the walk.
    if (cursor.window.capacity() > kWindow && size <= kWindow) std::vector<char>().swap(cursor.window);
    cursor.window.resize(size);
    cursor.windowOffset = slot.offset;
    if (!readAt(m_fd.get(), cursor.window.data(), size, slot.offset)) {
      cursor.window.clear();
      return markDamaged();
    }
  }
  record = std::string_view(cursor.window.data() + (slot.offset - cursor.windowOffset), slot.size);
  if (!checksumHolds(slot.crc, record)) return markDamaged();
  return true;
}

bool IndexFileReader::find(uint64_t inode, Cursor& cursor, std::string_view& record) const {
  if (damaged() || m_fence.empty() || inode < m_fence.front()) return false;
  const uint64_t block =
      static_cast<uint64_t>(std::upper_bound(m_fence.begin(), m_fence.end(), inode) - m_fence.begin()) - 1;
  const char* table = loadBlock(block);
  if (!table) return markDamaged();
  uint32_t lo = 0, hi = blockCount(table);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (slotAt(table, mid).inode < inode)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == blockCount(table) || slotAt(table, lo).inode != inode) return false;
  return loadRecord(slotAt(table, lo), cursor, record);
}

}  // namespace ombrix
