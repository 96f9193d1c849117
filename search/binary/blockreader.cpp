// SPDX-License-Identifier: MIT
#include "binary/blockreader.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace ombrix {

// Serves reads of a file from a direct-mapped cache of 64 KiB blocks, or from one contiguous range
// once keepRange() has loaded it. read(), text() and holdsText() try that range first and fall
// back to blocks; u16() and u32() go through read(). block() and readOnce() are where the source
// is called: they loop over short reads and throw ReadFailure on an error or an early end. Buffers
// return to thread-local stores, so the next reader on the thread can reuse them.
ReadFailure ReadFailure::cutShort(uint64_t end) {
  return {Error(kInvalidFileFormat, QCoreApplication::translate("Ombrix", "Invalid file format")),
          //: %1 is the size the file now has; someone shortened it while its details were read.
          QCoreApplication::translate("Ombrix", "The file was cut short to %1 bytes while it was read").arg(end)};
}

ReadFailure ReadFailure::failed(int error) {
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  return {Error(kDeviceIOError, reason), reason};
}

namespace {

// Up to 2 MiB of blocks kept by each thread.
constexpr size_t kKeptBlocks = 32;

// Owns the blocks listed in it, though they are raw pointers: those still here when the thread
// ends are freed.
struct BlockStore {
  std::vector<unsigned char*> blocks;
  ~BlockStore() {
    for (unsigned char* block : blocks) delete[] block;
  }
};

thread_local BlockStore t_store;

// The buffer of the last range kept on this thread.
struct RangeStore {
  std::unique_ptr<unsigned char[]> data;
  size_t capacity = 0;
};

thread_local RangeStore t_range;

}  // namespace

BlockReader::~BlockReader() {
  // The larger of the two buffers stays in the store; a smaller one is freed with this reader.
  if (m_rangeCapacity > t_range.capacity) {
    t_range.data = std::move(m_range);
    t_range.capacity = m_rangeCapacity;
  }
}

void BlockReader::keepRange(uint64_t offset, uint64_t length) const {
  // Forgotten before the buffer is replaced or overwritten, so that if the read below fails,
  // inRange() cannot serve stale or half-read bytes.
  m_rangeLength = 0;
  if (length == 0 || length > kMaxRange || !fits(offset, length)) return;
  if (m_rangeCapacity < length) {
    if (t_range.capacity >= length) {
      m_range = std::move(t_range.data);
      // The store's capacity drops to 0 along with its buffer, so the destructor's comparison
      // hands the buffer back.
      m_rangeCapacity = std::exchange(t_range.capacity, 0);
    } else {
      m_range.reset(new unsigned char[length]);
      m_rangeCapacity = length;
    }
  }
  try {
    readOnce(offset, m_range.get(), static_cast<size_t>(length));
  } catch (const ReadFailure&) {
    return;
  }
  m_rangeOffset = offset;
  m_rangeLength = length;
}

void BlockReader::BlockRelease::operator()(unsigned char* block) const {
  std::vector<unsigned char*>& kept = t_store.blocks;
  if (kept.size() < kKeptBlocks) {
    // This runs as a unique_ptr deleter, often during destruction, so a failed push_back must not
    // escape; the block is freed instead.
    try {
      kept.push_back(block);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  delete[] block;
}

const BlockReader::Slot& BlockReader::block(uint64_t index) const {
  // Blocks 5 and 261 share slot 5, so loading one evicts the other and ends the use of views into
  // it.
  Slot& slot = m_slots[index % kSlots];
  if (slot.index == index) return slot;
  const uint64_t start = index * kBlockSize;
  // The last block may be short: in a file of 70000 bytes, block 1 holds 70000 - 65536 = 4464. The
  // index must lie within the file, or the subtraction wraps.
  const size_t length = static_cast<size_t>(std::min(kBlockSize, m_size - start));
  if (!slot.data) {
    std::vector<unsigned char*>& kept = t_store.blocks;
    if (kept.empty()) {
      slot.data.reset(new unsigned char[kBlockSize]);
    } else {
      slot.data.reset(kept.back());
      kept.pop_back();
    }
  }
  // Marked empty before its bytes are overwritten: if a read below throws, the slot must not pass
  // for the block it held before.
  slot.index = ~uint64_t{0};
  size_t done = 0;
  while (done < length) {
    const ReadResult read = m_source.readAt(slot.data.get() + done, length - done, start + done);
    if (read.error != 0) throw ReadFailure::failed(read.error);
    if (read.count == 0) throw ReadFailure::cutShort(start + done);
    done += read.count;
  }
  slot.index = index;
  slot.length = length;
  return slot;
}

void BlockReader::readOnce(uint64_t offset, void* out, size_t length) const {
  auto* to = static_cast<unsigned char*>(out);
  for (size_t done = 0; done < length;) {
    const ReadResult read = m_source.readAt(to + done, length - done, offset + done);
    if (read.error != 0) throw ReadFailure::failed(read.error);
    if (read.count == 0) throw ReadFailure::cutShort(offset + done);
    done += read.count;
  }
}

void BlockReader::read(uint64_t offset, void* out, size_t length) const {
  if (const unsigned char* at = inRange(offset, length)) {
    std::memcpy(out, at, length);
    return;
  }
  auto* to = static_cast<unsigned char*>(out);
  while (length > 0) {
    // A read may cross blocks: 4 bytes at offset 65534 take 2 from block 0 and 2 from block 1.
    const Slot& slot = block(offset >> kBlockBits);
    const auto into = static_cast<size_t>(offset & (kBlockSize - 1));
    const size_t n = std::min(length, slot.length - into);
    std::memcpy(to, slot.data.get() + into, n);
    to += n;
    offset += n;
    length -= n;
  }
}

std::optional<uint16_t> BlockReader::u16(uint64_t offset) const {
  if (!fits(offset, 2)) return std::nullopt;
  unsigned char p[2];
  read(offset, p, sizeof p);
  return uint16_t(p[0] | p[1] << 8);
}

std::optional<uint32_t> BlockReader::u32(uint64_t offset) const {
  if (!fits(offset, 4)) return std::nullopt;
  unsigned char p[4];
  read(offset, p, sizeof p);
  return le32(p);
}

BlockReader::Text BlockReader::text(uint64_t offset, uint64_t available, uint64_t limit) const {
  const uint64_t span = std::min(available, limit);
  if (const unsigned char* at = inRange(offset, span)) {
    const char* begin = reinterpret_cast<const char*>(at);
    const void* end = std::memchr(begin, 0, static_cast<size_t>(span));
    // With 100 bytes available and a limit of 10, ten bytes without a NUL give OverLimit; with 10
    // available and a limit of 100, they give Unterminated.
    if (end == nullptr) return {available > limit ? Text::OverLimit : Text::Unterminated, {}, span};
    const auto used = static_cast<size_t>(static_cast<const char*>(end) - begin);
    return {Text::Found, std::string_view(begin, used), used + 1};
  }
  m_scratch.clear();
  uint64_t scanned = 0;
  while (scanned < span) {
    const Slot& slot = block((offset + scanned) >> kBlockBits);
    const auto into = static_cast<size_t>((offset + scanned) & (kBlockSize - 1));
    const size_t n = static_cast<size_t>(std::min<uint64_t>(slot.length - into, span - scanned));
    const char* begin = reinterpret_cast<const char*>(slot.data.get()) + into;
    const void* end = std::memchr(begin, 0, n);
    const size_t used = end ? size_t(static_cast<const char*>(end) - begin) : n;
    // A text that ends in its first block is returned as a view into that block, uncopied; one
    // that crosses a border is gathered in m_scratch.
    if (end != nullptr && scanned == 0) return {Text::Found, std::string_view(begin, used), used + 1};
    m_scratch.append(begin, used);
    scanned += used;
    if (end != nullptr) return {Text::Found, m_scratch, scanned + 1};
  }
  return {available > limit ? Text::OverLimit : Text::Unterminated, {}, scanned};
}

bool BlockReader::holdsText(uint64_t offset, uint64_t available, std::string_view expected) const {
  const size_t length = expected.size() + 1;
  // Without room for the NUL as well, the text cannot end in time, so nothing is read.
  if (available < length) return false;
  if (const unsigned char* at = inRange(offset, length))
    return at[expected.size()] == 0 && std::memcmp(at, expected.data(), expected.size()) == 0;
  const Slot& slot = block(offset >> kBlockBits);
  const auto into = static_cast<size_t>(offset & (kBlockSize - 1));
  if (slot.length - into >= length) {
    const unsigned char* at = slot.data.get() + into;
    return at[expected.size()] == 0 && std::memcmp(at, expected.data(), expected.size()) == 0;
  }
  // The text crosses a block border, so read() joins it in m_scratch. expected must not be a view
  // into m_scratch, or it would be compared with itself.
  std::string& bytes = m_scratch;
  bytes.resize(length);
  read(offset, bytes.data(), length);
  return bytes.back() == '\0' && std::string_view(bytes).substr(0, expected.size()) == expected;
}

}  // namespace ombrix
