// SPDX-License-Identifier: MIT
#include "binary/pefile.h"

#include "binary/exporttable.h"
#include "binary/peimage.h"
#include "binary/peversion.h"

#include <ombrix/error.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace ombrix {
namespace {

constexpr uint64_t kExportDirectorySize = 40;

// The names of the export directory in name-pointer-table order, as views
// into the file; a null view stands for a name that cannot be read.
std::vector<std::string_view> exportNames(const pe::Image& image) {
  std::vector<std::string_view> names;
  const pe::Bytes& bytes = image.bytes();
  const auto directory = image.directory(pe::kExportDirectory);
  if (!directory) return names;
  const auto table = image.map(directory->address);
  if (!table || table->available < kExportDirectorySize) return names;
  const uint32_t nameCount = *bytes.u32(table->offset + 24);
  if (nameCount == 0) return names;
  const auto pointers = image.map(*bytes.u32(table->offset + 32));
  if (!pointers) return names;
  // Only as many pointers as their section holds are there to trust, and
  // Count() is an int.
  const auto count = std::min<uint64_t>({nameCount, pointers->available / 4, uint64_t(INT32_MAX)});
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

std::shared_ptr<CExportList> readExports(const pe::Image& image) {
  const std::vector<std::string_view> names = exportNames(image);
  if (names.empty()) return CExportList::empty();
  size_t textBytes = 0;
  for (std::string_view name : names) textBytes += name.size();
  auto table = std::make_shared<ExportTable>();
  table->reserve(names.size(), textBytes);
  for (std::string_view name : names) {
    if (name.data() == nullptr)
      table->appendUnreadable();
    else
      table->append(name);
  }
  return table;
}

}  // namespace

bool looksLikePe(std::span<const unsigned char> data) { return pe::signatureOffset(pe::Bytes(data)).has_value(); }

BinaryInfo readPeFile(std::span<const unsigned char> data) {
  BinaryInfo info{CExportList::empty(), {}};
  pe::Image image(data);
  if (!image.open()) return info;
  // The two parts are independent: running out of memory for one, the only
  // way either can fail, leaves the other.
  try {
    info.exports = readExports(image);
  } catch (const std::bad_alloc&) {
  } catch (const Error&) {
  }
  try {
    info.version = pe::readVersion(image);
  } catch (const std::bad_alloc&) {
  }
  return info;
}

}  // namespace ombrix
