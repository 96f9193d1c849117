// SPDX-License-Identifier: MIT
#include "binary/peversion.h"

#include <algorithm>

namespace ombrix::pe {
namespace {

constexpr uint32_t kVersionResourceType = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint64_t kDirectoryHeaderSize = 16;
constexpr uint64_t kEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;

// The target field of the first entry of the resource directory at offset
// (from the start of the resource section) that has the id wanted, or the
// first entry at all. A directory cut short by its section is searched as
// far as it goes.
std::optional<uint32_t> firstEntryTarget(const BlockReader& bytes, const Mapped& section, uint64_t offset,
                                         std::optional<uint32_t> wantedId) {
  if (offset > section.available || section.available - offset < kDirectoryHeaderSize) return std::nullopt;
  const uint64_t at = section.offset + offset;
  const uint64_t count = uint64_t(*bytes.u16(at + 12)) + *bytes.u16(at + 14);
  const uint64_t fitting = std::min(count, (section.available - offset - kDirectoryHeaderSize) / kEntrySize);
  for (uint64_t i = 0; i < fitting; ++i) {
    const uint64_t entry = at + kDirectoryHeaderSize + i * kEntrySize;
    if (!wantedId || *bytes.u32(entry) == *wantedId) return *bytes.u32(entry + 4);
  }
  return std::nullopt;
}

// The offset of the data entry of the first language of the first name of
// the version resource: type, name and language are the three levels of
// the tree. A directory met a second time is a loop and ends the walk.
std::optional<uint64_t> versionDataEntry(const BlockReader& bytes, const Mapped& section) {
  uint64_t path[3] = {0, 0, 0};
  for (int level = 0; level < 3; ++level) {
    const std::optional<uint32_t> wanted = level == 0 ? std::optional(kVersionResourceType) : std::nullopt;
    const auto target = firstEntryTarget(bytes, section, path[level], wanted);
    if (!target) return std::nullopt;
    const bool subdirectory = (*target & kSubdirectoryBit) != 0;
    const uint64_t offset = *target & ~kSubdirectoryBit;
    if (level == 2) return subdirectory ? std::nullopt : std::optional(offset);
    if (!subdirectory || std::find(path, path + level + 1, offset) != path + level + 1) return std::nullopt;
    path[level + 1] = offset;
  }
  return std::nullopt;
}

}  // namespace

std::array<QString, 4> readVersion(const Image& image) {
  const BlockReader& bytes = image.bytes();
  const auto directory = image.directory(kResourceDirectory);
  if (!directory) return {};
  const auto section = image.map(directory->address);
  if (!section) return {};
  const auto entry = versionDataEntry(bytes, *section);
  if (!entry || *entry > section->available || section->available - *entry < kDataEntrySize) return {};
  // The data entry holds an address, not an offset into the section.
  const auto data = image.map(*bytes.u32(section->offset + *entry));
  if (!data) return {};
  const uint64_t length = std::min<uint64_t>(*bytes.u32(section->offset + *entry + 4), data->available);

  // VS_VERSIONINFO: three 16-bit fields, a NUL-terminated UTF-16 key, then
  // the fixed file info aligned to 32 bits from the start of the block.
  uint64_t key = 6;
  while (key + 2 <= length && *bytes.u16(data->offset + key) != 0) key += 2;
  const uint64_t fixed = (key + 2 + 3) & ~uint64_t(3);
  if (fixed > length || length - fixed < 16) return {};
  if (*bytes.u32(data->offset + fixed) != kFixedFileInfoSignature) return {};
  const uint32_t ms = *bytes.u32(data->offset + fixed + 8);
  const uint32_t ls = *bytes.u32(data->offset + fixed + 12);
  return {QString::number(ms >> 16), QString::number(ms & 0xffff), QString::number(ls >> 16),
          QString::number(ls & 0xffff)};
}

}  // namespace ombrix::pe
