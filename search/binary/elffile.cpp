// SPDX-License-Identifier: MIT
#include "binary/elffile.h"

#include "binary/exporttable.h"

#include <QList>

#include <cstring>
#include <gelf.h>
#include <libelf.h>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace ombrix {
namespace {

// libelf refuses every call until the process has agreed on a version.
bool libelfReady() {
  static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

struct ElfEnd {
  void operator()(Elf* elf) const { elf_end(elf); }
};
using ElfHandle = std::unique_ptr<Elf, ElfEnd>;

// nm leaves out section and file symbols as debugging symbols, whatever
// their binding.
bool isExport(const GElf_Sym& sym) {
  if (sym.st_shndx == SHN_UNDEF) return false;
  const unsigned bind = GELF_ST_BIND(sym.st_info);
  if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return false;
  const unsigned type = GELF_ST_TYPE(sym.st_info);
  if (type == STT_SECTION || type == STT_FILE) return false;
  const unsigned visibility = GELF_ST_VISIBILITY(sym.st_other);
  return visibility == STV_DEFAULT || visibility == STV_PROTECTED;
}

// The first table wins when a file has several, as it does for nm.
Elf_Scn* findDynamicSymbols(Elf* elf, GElf_Shdr& header) {
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    if (gelf_getshdr(scn, &header) != nullptr && header.sh_type == SHT_DYNSYM) return scn;
  }
  return nullptr;
}

// A section's bytes as libelf hands them out, or none when the section is
// not in the file (SHT_NOBITS, or bounds libelf rejects).
Elf_Data* sectionData(Elf_Scn* scn) {
  if (scn == nullptr) return nullptr;
  Elf_Data* data = elf_getdata(scn, nullptr);
  if (data == nullptr || data->d_buf == nullptr) return nullptr;
  return data;
}

// The string must end inside its table: a name cut off by the table's end
// is no name.
std::optional<std::string_view> stringAt(const Elf_Data* strings, GElf_Word offset) {
  if (strings == nullptr || offset >= strings->d_size) return std::nullopt;
  const char* begin = static_cast<const char*>(strings->d_buf) + offset;
  const void* end = std::memchr(begin, 0, strings->d_size - offset);
  if (end == nullptr) return std::nullopt;
  return std::string_view(begin, static_cast<size_t>(static_cast<const char*>(end) - begin));
}

std::shared_ptr<ExportTable> readExports(Elf* elf) {
  auto table = std::make_shared<ExportTable>();
  GElf_Shdr header;
  Elf_Scn* symbolSection = findDynamicSymbols(elf, header);
  Elf_Data* symbols = sectionData(symbolSection);
  if (symbols == nullptr || symbols->d_type != ELF_T_SYM) return table;
  // A missing string table leaves the symbols standing, each unreadable.
  const Elf_Data* strings = sectionData(elf_getscn(elf, header.sh_link));

  // Counting first lets the table hold exactly what it keeps, which for the
  // largest libraries is tens of thousands of names.
  // Indexes are ints for libelf, and counts are ints for callers.
  constexpr int kMaxIndex = std::numeric_limits<int>::max();
  size_t names = 0;
  size_t textBytes = 0;
  GElf_Sym sym;
  for (int i = 0; i < kMaxIndex && gelf_getsym(symbols, i, &sym) != nullptr; ++i) {
    if (!isExport(sym)) continue;
    ++names;
    if (const auto name = stringAt(strings, sym.st_name)) textBytes += name->size();
  }
  table->reserve(names, textBytes);
  size_t appended = 0;
  for (int i = 0; i < kMaxIndex && appended < names && gelf_getsym(symbols, i, &sym) != nullptr; ++i) {
    if (!isExport(sym)) continue;
    ++appended;
    if (const auto name = stringAt(strings, sym.st_name))
      table->append(*name);
    else
      table->appendUnreadable();
  }
  return table;
}

BinaryInfo readElf(ElfHandle elf, const QString& realName) {
  BinaryInfo info{CExportList::empty(), {}};
  GElf_Ehdr header;
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr) return info;
  info.exports = readExports(elf.get());
  if (header.e_type == ET_DYN) info.version = sharedObjectVersion(realName);
  return info;
}

bool isDigits(QStringView part) {
  if (part.isEmpty()) return false;
  for (QChar c : part) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

bool looksLikeElf(std::span<const unsigned char> data) {
  return data.size() >= SELFMAG && std::memcmp(data.data(), ELFMAG, SELFMAG) == 0;
}

std::array<QString, 4> sharedObjectVersion(const QString& realName) {
  std::array<QString, 4> version;
  const qsizetype at = realName.lastIndexOf(u".so.");
  if (at < 0) return version;
  const QStringView suffix = QStringView(realName).mid(at + 4);
  size_t count = 0;
  for (QStringView part : suffix.split(u'.')) {
    if (count == version.size() || !isDigits(part)) break;
    version[count++] = part.toString();
  }
  if (count == 0) return version;
  for (; count < version.size(); ++count) version[count] = QStringLiteral("0");
  return version;
}

BinaryInfo readElfFile(std::span<const unsigned char> data, const QString& realName) {
  if (!looksLikeElf(data) || !libelfReady()) return BinaryInfo{CExportList::empty(), {}};
  // Opened for reading only, libelf copies whatever it must convert and
  // never writes to the image.
  return readElf(ElfHandle(elf_memory(const_cast<char*>(reinterpret_cast<const char*>(data.data())), data.size())),
                 realName);
}

BinaryInfo readElfFile(int fd, const QString& realName) {
  if (!libelfReady()) return BinaryInfo{CExportList::empty(), {}};
  return readElf(ElfHandle(elf_begin(fd, ELF_C_READ, nullptr)), realName);
}

}  // namespace ombrix
