#include "pefile.h"

#include "error.h"
#include "exporttable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace ombrix {
namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kVersionResourceType = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

// All offsets are 64-bit: every value read from the file is at most 32 bits
// wide, so a sum of two of them cannot wrap, and a file of 4 GiB or more is
// addressed as it is.
class Bytes {
 public:
  explicit Bytes(std::span<const unsigned char> data) : m_data(data) {}

  uint64_t size() const { return m_data.size(); }
  bool fits(uint64_t offset, uint64_t length) const {
    return offset <= size() && length <= size() - offset;
  }
  const unsigned char* at(uint64_t offset) const { return m_data.data() + offset; }

  // Little-endian reads; nullopt when the field runs past the end.
  std::optional<uint16_t> u16(uint64_t offset) const {
    if (!fits(offset, 2)) return std::nullopt;
    const unsigned char* p = at(offset);
    return uint16_t(p[0] | p[1] << 8);
  }
  std::optional<uint32_t> u32(uint64_t offset) const {
    if (!fits(offset, 4)) return std::nullopt;
    const unsigned char* p = at(offset);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

 private:
  std::span<const unsigned char> m_data;
};

// A run of file bytes that an RVA maps to: the bytes from there up to the
// end of what backs its section in the file.
struct Mapped {
  uint64_t offset = 0;
  uint64_t available = 0;
};

struct Section {
  uint64_t address;
  uint64_t backed;  // bytes of the section present in the file
  uint64_t offset;
};

struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

class PeImage {
 public:
  explicit PeImage(std::span<const unsigned char> data) : m_bytes(data) {}

  // Reads the headers and section table; false when they are unusable.
  bool open();
  const Bytes& bytes() const { return m_bytes; }
  std::optional<DataDirectory> directory(uint32_t index) const;
  std::optional<Mapped> map(uint64_t rva) const;

 private:
  Bytes m_bytes;
  uint64_t m_optionalHeader = 0;
  uint64_t m_optionalHeaderSize = 0;
  uint64_t m_directories = 0;  // offset of the data directories
  uint32_t m_directoryCount = 0;
  uint64_t m_headersSize = 0;
  std::vector<Section> m_sections;
};

std::optional<uint64_t> peHeaderOffset(const Bytes& bytes) {
  if (bytes.size() < 0x40 || bytes.at(0)[0] != 'M' || bytes.at(0)[1] != 'Z') return std::nullopt;
  const uint64_t offset = *bytes.u32(0x3c);
  if (!bytes.fits(offset, 4) || std::memcmp(bytes.at(offset), "PE\0\0", 4) != 0) return std::nullopt;
  return offset;
}

bool PeImage::open() {
  const auto pe = peHeaderOffset(m_bytes);
  if (!pe) return false;
  const uint64_t coff = *pe + 4;
  const auto sectionCount = m_bytes.u16(coff + 2);
  const auto optionalSize = m_bytes.u16(coff + 16);
  if (!sectionCount || !optionalSize) return false;
  m_optionalHeader = coff + 20;
  m_optionalHeaderSize = *optionalSize;
  const auto magic = m_bytes.u16(m_optionalHeader);
  if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) return false;
  const uint64_t countField = *magic == kPe32Magic ? 92 : 108;
  m_directories = countField + 4;
  if (m_optionalHeaderSize < m_directories) return false;
  const auto directoryCount = m_bytes.u32(m_optionalHeader + countField);
  const auto headersSize = m_bytes.u32(m_optionalHeader + 60);
  if (!directoryCount || !headersSize) return false;
  m_directoryCount = *directoryCount;
  m_headersSize = *headersSize;

  // A section table cut short by the end of the file keeps the sections
  // that are complete.
  const uint64_t table = m_optionalHeader + m_optionalHeaderSize;
  for (uint64_t i = 0; i < *sectionCount && m_bytes.fits(table + i * 40, 40); ++i) {
    const uint64_t entry = table + i * 40;
    const uint32_t virtualSize = *m_bytes.u32(entry + 8);
    const uint32_t address = *m_bytes.u32(entry + 12);
    const uint32_t rawSize = *m_bytes.u32(entry + 16);
    const uint32_t rawOffset = *m_bytes.u32(entry + 20);
    // Past its virtual size the raw data is only file-alignment padding.
    uint64_t backed = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    if (rawOffset >= m_bytes.size()) backed = 0;
    else backed = std::min<uint64_t>(backed, m_bytes.size() - rawOffset);
    if (backed > 0) m_sections.push_back({address, backed, rawOffset});
  }
  return true;
}

std::optional<DataDirectory> PeImage::directory(uint32_t index) const {
  const uint64_t field = m_directories + uint64_t(index) * 8;
  if (index >= m_directoryCount || field + 8 > m_optionalHeaderSize) return std::nullopt;
  const auto address = m_bytes.u32(m_optionalHeader + field);
  const auto size = m_bytes.u32(m_optionalHeader + field + 4);
  if (!address || !size || *address == 0) return std::nullopt;
  return DataDirectory{*address, *size};
}

std::optional<Mapped> PeImage::map(uint64_t rva) const {
  for (const Section& s : m_sections) {
    if (rva >= s.address && rva - s.address < s.backed) {
      const uint64_t into = rva - s.address;
      return Mapped{s.offset + into, s.backed - into};
    }
  }
  // The headers are mapped at RVA 0 as they are in the file.
  const uint64_t headers = std::min(m_headersSize, m_bytes.size());
  if (rva < headers) return Mapped{rva, headers - rva};
  return std::nullopt;
}

// The names of the export directory in name-pointer-table order. A null
// view stands for a name that cannot be read.
std::vector<std::string_view> exportNames(const PeImage& image) {
  std::vector<std::string_view> names;
  const Bytes& bytes = image.bytes();
  const auto directory = image.directory(kExportDirectory);
  if (!directory) return names;
  const auto table = image.map(directory->address);
  if (!table || table->available < 40) return names;
  const uint32_t nameCount = *bytes.u32(table->offset + 24);
  const uint32_t pointersRva = *bytes.u32(table->offset + 32);
  if (nameCount == 0) return names;
  const auto pointers = image.map(pointersRva);
  if (!pointers) return names;
  // Count() is an int.
  const uint64_t count =
      std::min<uint64_t>({nameCount, pointers->available / 4, uint64_t(INT32_MAX)});
  names.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto name = image.map(*bytes.u32(pointers->offset + i * 4));
    const void* end = name ? std::memchr(bytes.at(name->offset), 0, name->available) : nullptr;
    if (end == nullptr) {
      names.emplace_back();
      continue;
    }
    const char* text = reinterpret_cast<const char*>(bytes.at(name->offset));
    names.emplace_back(text, size_t(static_cast<const char*>(end) - text));
  }
  return names;
}

std::shared_ptr<CExportList> readExports(const PeImage& image) {
  const std::vector<std::string_view> names = exportNames(image);
  if (names.empty()) return CExportList::empty();
  size_t textBytes = 0;
  for (std::string_view name : names) textBytes += name.size();
  auto table = std::make_shared<ExportTable>();
  table->reserve(names.size(), textBytes);
  for (std::string_view name : names) {
    if (name.data() == nullptr) table->appendUnreadable();
    else table->append(name);
  }
  return table;
}

// The entry of one resource directory, as file offset of what it points at.
struct ResourceEntry {
  uint32_t id;
  uint32_t target;  // offset into the resource section, high bit: a directory
};

// The entries of the resource directory at offset (inside the resource
// section); a directory cut short keeps the entries that are complete.
std::vector<ResourceEntry> resourceEntries(const Bytes& bytes, const Mapped& section,
                                           uint64_t offset) {
  std::vector<ResourceEntry> entries;
  if (offset > section.available || section.available - offset < 16) return entries;
  const uint64_t at = section.offset + offset;
  const uint64_t count = uint64_t(*bytes.u16(at + 12)) + *bytes.u16(at + 14);
  const uint64_t fitting = std::min(count, (section.available - offset - 16) / 8);
  for (uint64_t i = 0; i < fitting; ++i)
    entries.push_back({*bytes.u32(at + 16 + i * 8), *bytes.u32(at + 20 + i * 8)});
  return entries;
}

constexpr uint32_t kDirectoryBit = 0x80000000u;

// The data entry of the first language of the first name of the version
// resource: type, name and language are the three levels of the tree.
std::optional<uint64_t> versionDataEntry(const Bytes& bytes, const Mapped& section) {
  std::vector<uint64_t> visited{0};
  uint64_t directory = 0;
  for (int level = 0; level < 3; ++level) {
    const std::vector<ResourceEntry> entries = resourceEntries(bytes, section, directory);
    const ResourceEntry* chosen = nullptr;
    for (const ResourceEntry& entry : entries) {
      if (level > 0 || entry.id == kVersionResourceType) {
        chosen = &entry;
        break;
      }
    }
    if (chosen == nullptr) return std::nullopt;
    const uint64_t target = chosen->target & ~kDirectoryBit;
    const bool isDirectory = (chosen->target & kDirectoryBit) != 0;
    if (level == 2) {
      if (isDirectory) return std::nullopt;
      return target;
    }
    if (!isDirectory) return std::nullopt;
    for (uint64_t seen : visited)
      if (seen == target) return std::nullopt;
    visited.push_back(target);
    directory = target;
  }
  return std::nullopt;
}

std::array<QString, 4> readVersion(const PeImage& image) {
  const Bytes& bytes = image.bytes();
  const auto directory = image.directory(kResourceDirectory);
  if (!directory) return {};
  const auto section = image.map(directory->address);
  if (!section) return {};
  const auto entry = versionDataEntry(bytes, *section);
  if (!entry || *entry > section->available || section->available - *entry < 16) return {};
  const uint32_t dataRva = *bytes.u32(section->offset + *entry);
  const uint32_t dataSize = *bytes.u32(section->offset + *entry + 4);
  const auto data = image.map(dataRva);
  if (!data) return {};
  const uint64_t length = std::min<uint64_t>(dataSize, data->available);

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

}  // namespace

bool looksLikePe(std::span<const unsigned char> data) {
  return peHeaderOffset(Bytes(data)).has_value();
}

BinaryInfo readPeFile(std::span<const unsigned char> data) {
  BinaryInfo info{CExportList::empty(), {}};
  PeImage image(data);
  if (!image.open()) return info;
  // The two parts are independent: running out of memory for one (the
  // only way either can fail) leaves the other.
  try {
    info.exports = readExports(image);
  } catch (const std::bad_alloc&) {
  } catch (const Error&) {
  }
  try {
    info.version = readVersion(image);
  } catch (const std::bad_alloc&) {
  }
  return info;
}

}  // namespace ombrix
