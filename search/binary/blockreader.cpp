// SPDX-License-Identifier: MIT
#include "binary/blockreader.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ombrix {

ReadFailure ReadFailure::cutShort(uint64_t end) {
  return {Error(kInvalidFileFormat, QCoreApplication::translate("Ombrix", "Invalid file format")),
          //: %1 is the size the file now has; someone shortened it while its details were read.
          QCoreApplication::translate("Ombrix", "The file was cut short to %1 bytes while it was read").arg(end)};
}

ReadFailure ReadFailure::failed(int error) {
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  return {Error(kDeviceIOError, reason), reason};
}

const BlockReader::Slot& BlockReader::block(uint64_t index) const {
  Slot& slot = m_slots[index % kSlots];
  if (slot.index == index) return slot;
  const uint64_t start = index * kBlockSize;
  const size_t length = static_cast<size_t>(std::min(kBlockSize, m_size - start));
  if (!slot.data || slot.length < length) slot.data.reset(new unsigned char[length]);
  slot.index = ~uint64_t{0};
  size_t done = 0;
  while (done < length) {
    const ssize_t n = m_source.readAt(slot.data.get() + done, length - done, start + done);
    if (n < 0) throw ReadFailure::failed(errno);
    if (n == 0) throw ReadFailure::cutShort(start + done);
    done += static_cast<size_t>(n);
  }
  slot.index = index;
  slot.length = length;
  return slot;
}

void BlockReader::read(uint64_t offset, void* out, size_t length) const {
  auto* to = static_cast<unsigned char*>(out);
  while (length > 0) {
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
  m_scratch.clear();
  uint64_t scanned = 0;
  while (scanned < span) {
    const Slot& slot = block((offset + scanned) >> kBlockBits);
    const auto into = static_cast<size_t>((offset + scanned) & (kBlockSize - 1));
    const size_t n = static_cast<size_t>(std::min<uint64_t>(slot.length - into, span - scanned));
    const char* begin = reinterpret_cast<const char*>(slot.data.get()) + into;
    const void* end = std::memchr(begin, 0, n);
    const size_t used = end ? size_t(static_cast<const char*>(end) - begin) : n;
    if (end != nullptr && scanned == 0) return {Text::Found, std::string_view(begin, used), used + 1};
    m_scratch.append(begin, used);
    scanned += used;
    if (end != nullptr) return {Text::Found, m_scratch, scanned + 1};
  }
  return {available > limit ? Text::OverLimit : Text::Unterminated, {}, scanned};
}

}  // namespace ombrix
