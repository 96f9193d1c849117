// SPDX-License-Identifier: MIT
#include "binary/elffile.h"

#include "binary/blockreader.h"
#include "binary/exportcollector.h"
#include "binary/exporttable.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <cstring>
#include <gelf.h>
#include <libelf.h>
#include <memory>
#include <new>
#include <optional>
#include <vector>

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

// What libelf says went wrong, or fallback when it says nothing.
QString libelfProblem(const char* fallback) {
  const int error = elf_errno();
  return error != 0 ? QString::fromLocal8Bit(elf_errmsg(error)) : QCoreApplication::translate("Ombrix", fallback);
}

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

// The 64-bit forms are the GElf ones; the 32-bit ones are widened.
GElf_Shdr wide(const Elf64_Shdr& s) { return s; }
GElf_Sym wide(const Elf64_Sym& s) { return s; }
GElf_Shdr wide(const Elf32_Shdr& s) {
  return {s.sh_name, s.sh_type, s.sh_flags, s.sh_addr,      s.sh_offset,
          s.sh_size, s.sh_link, s.sh_info,  s.sh_addralign, s.sh_entsize};
}
GElf_Sym wide(const Elf32_Sym& s) {
  GElf_Sym sym;
  sym.st_name = s.st_name;
  sym.st_info = s.st_info;
  sym.st_other = s.st_other;
  sym.st_shndx = s.st_shndx;
  sym.st_value = s.st_value;
  sym.st_size = s.st_size;
  return sym;
}

// The parts of an ELF file the exports come from, read through libelf's
// conversions but never handed to libelf whole: a section table or symbol
// table is read a batch at a time, so what a file claims costs no memory.
class ElfImage {
 public:
  ElfImage(const BlockReader& bytes, Elf* elf, const GElf_Ehdr& header)
      : m_bytes(bytes), m_elf(elf), m_header(header) {}

  // The file size of one record of type, as libelf knows it.
  size_t recordSize(Elf_Type type) const {
    const size_t size = gelf_fsize(m_elf, type, 1, EV_CURRENT);
    if (size == 0) fail(libelfProblem(QT_TRANSLATE_NOOP("Ombrix", "libelf does not know the size of an ELF record")));
    return size;
  }

  // Hands the records [first, first + count) of the table at offset, which
  // must be in the file, to visit(record, index) in their 64-bit form,
  // until visit returns false.
  template <class Narrow, class Visit>
  void readRecords(Elf_Type type, uint64_t offset, uint64_t first, uint64_t count, Visit&& visit) const {
    constexpr uint64_t kBatch = 2048;
    std::vector<Narrow> batch(static_cast<size_t>(std::min(count, kBatch)));
    for (uint64_t done = 0; done < count;) {
      const size_t n = static_cast<size_t>(std::min(kBatch, count - done));
      const size_t bytes = n * sizeof(Narrow);
      m_bytes.readOnce(offset + (first + done) * sizeof(Narrow), batch.data(), bytes);
      Elf_Data data{};
      data.d_buf = batch.data();
      data.d_type = type;
      data.d_size = bytes;
      data.d_version = EV_CURRENT;
      Elf_Data converted = data;
      if (gelf_xlatetom(m_elf, &converted, &data, m_header.e_ident[EI_DATA]) == nullptr)
        fail(libelfProblem(QT_TRANSLATE_NOOP("Ombrix", "libelf cannot convert the file's records")));
      for (size_t i = 0; i < n; ++i, ++done) {
        if (!visit(wide(batch[i]), first + done)) return;
      }
    }
  }
  template <class Visit>
  void visitSections(uint64_t first, uint64_t count, Visit&& visit) const {
    if (m_header.e_ident[EI_CLASS] == ELFCLASS32)
      readRecords<Elf32_Shdr>(ELF_T_SHDR, m_header.e_shoff, first, count, visit);
    else
      readRecords<Elf64_Shdr>(ELF_T_SHDR, m_header.e_shoff, first, count, visit);
  }
  template <class Visit>
  void visitSymbols(const GElf_Shdr& table, uint64_t count, Visit&& visit) const {
    if (m_header.e_ident[EI_CLASS] == ELFCLASS32)
      readRecords<Elf32_Sym>(ELF_T_SYM, table.sh_offset, 0, count, visit);
    else
      readRecords<Elf64_Sym>(ELF_T_SYM, table.sh_offset, 0, count, visit);
  }

  GElf_Shdr section(uint64_t index) const {
    GElf_Shdr found{};
    visitSections(index, 1, [&](const GElf_Shdr& s, uint64_t) {
      found = s;
      return false;
    });
    return found;
  }

  // A conversion libelf refuses ends the reading as a file that cannot be
  // read does.
  [[noreturn]] static void fail(const QString& problem) {
    throw ReadFailure{Error(kInvalidFileFormat, QCoreApplication::translate("Ombrix", "Invalid file format")), problem};
  }

 private:
  const BlockReader& m_bytes;
  Elf* m_elf;
  GElf_Ehdr m_header;
};

// The first table wins when a file has several, as it does for nm.
std::shared_ptr<CExportList> readExports(const BlockReader& bytes, const ElfImage& image, const GElf_Ehdr& header,
                                         const ExportNameFilter* filter) {
  const size_t headerSize = image.recordSize(ELF_T_SHDR);
  uint64_t sections = header.e_shnum;
  // A count too large for the ELF header is in the first section header.
  if (sections == 0 && header.e_shoff != 0 && bytes.fits(header.e_shoff, headerSize))
    sections = image.section(0).sh_size;
  if (sections == 0) return CExportList::empty();
  if (header.e_shoff > bytes.size() || sections > (bytes.size() - header.e_shoff) / headerSize)
    return exportProblem(
        QCoreApplication::translate("Ombrix", "The section header table runs past the end of the file"));

  ExportCollector names(bytes, filter);
  std::optional<GElf_Shdr> symbols;
  const uint64_t searched = std::min(sections, ExportCollector::kMaxEntries);
  image.visitSections(0, searched, [&](const GElf_Shdr& s, uint64_t) {
    if (s.sh_type == SHT_DYNSYM) symbols = s;
    return !symbols;
  });
  if (!symbols) {
    if (sections > searched) {
      //: What a file holds too many of: fills %2 of "The file holds %1 %2, more than the %3 that are read".
      names.stopAtCeiling(sections, QCoreApplication::translate("Ombrix", "sections"));
    }
    return names.finish();
  }
  if (!bytes.fits(symbols->sh_offset, symbols->sh_size))
    return exportProblem(
        QCoreApplication::translate("Ombrix", "The dynamic symbol table runs past the end of the file"));
  // A missing string table leaves the symbols standing, each unreadable.
  GElf_Shdr strings{};
  bool haveStrings = symbols->sh_link < sections;
  if (haveStrings) {
    strings = image.section(symbols->sh_link);
    haveStrings = strings.sh_type != SHT_NOBITS && bytes.fits(strings.sh_offset, strings.sh_size);
  }
  // Symbols name their strings in no order: the table is read whole, once.
  if (haveStrings) bytes.keepRange(strings.sh_offset, strings.sh_size);

  const uint64_t count = symbols->sh_size / image.recordSize(ELF_T_SYM);
  const uint64_t read = std::min(count, ExportCollector::kMaxEntries);
  names.expect(read);
  try {
    image.visitSymbols(*symbols, read, [&](const GElf_Sym& sym, uint64_t index) {
      if (!isExport(sym)) return true;
      if (!haveStrings) {
        names.addUnreadable();
        names.noteProblem(
            QCoreApplication::translate("Ombrix", "The string table of the dynamic symbols is not in the file"));
        return true;
      }
      if (sym.st_name >= strings.sh_size) {
        names.addUnreadable();
        names.noteProblem(
            QCoreApplication::translate("Ombrix", "The name of symbol %1 lies outside its string table").arg(index));
        return true;
      }
      const auto added = names.addName(strings.sh_offset + sym.st_name, strings.sh_size - sym.st_name);
      if (added == ExportCollector::Added::Unreadable)
        names.noteProblem(
            QCoreApplication::translate("Ombrix", "The name of symbol %1 runs past the end of its string table")
                .arg(index));
      return added != ExportCollector::Added::Stopped;
    });
    if (!names.stopped() && count > read)
      //: What a file holds too many of: fills %2 of "The file holds %1 %2, more than the %3 that are read".
      names.stopAtCeiling(count, QCoreApplication::translate("Ombrix", "dynamic symbols"));
  } catch (const ReadFailure& failure) {
    names.stop(failure);
  }
  return names.finish();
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

BinaryInfo readElfFile(FileSource& source, const QString& realName, const ExportNameFilter* filter) {
  BinaryInfo info{CExportList::empty(), {}};
  auto corrupt = [&info](const QString& problem) {
    info.exports = exportProblem(problem);
    return info;
  };
  const BlockReader bytes(source);
  try {
    // libelf parses the header from a copy of it; everything past it is
    // read here.
    alignas(Elf64_Ehdr) unsigned char start[sizeof(Elf64_Ehdr)] = {};
    const size_t length = static_cast<size_t>(std::min<uint64_t>(bytes.size(), sizeof start));
    bytes.readOnce(0, start, length);
    if (!looksLikeElf({start, length})) return info;
    if (!libelfReady()) return corrupt(libelfProblem(QT_TRANSLATE_NOOP("Ombrix", "libelf cannot be used")));
    const ElfHandle elf(length < EI_NIDENT ? nullptr : elf_memory(reinterpret_cast<char*>(start), length));
    if (length < EI_NIDENT ||
        (elf && elf_kind(elf.get()) == ELF_K_ELF && length < gelf_fsize(elf.get(), ELF_T_EHDR, 1, EV_CURRENT)))
      return corrupt(QCoreApplication::translate("Ombrix", "The ELF header is cut short"));
    if (!elf) return corrupt(libelfProblem(QT_TRANSLATE_NOOP("Ombrix", "libelf cannot read the ELF header")));
    if (elf_kind(elf.get()) != ELF_K_ELF)
      return corrupt(
          QCoreApplication::translate("Ombrix", "The ELF header names no known word size, byte order or version"));
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr)
      return corrupt(libelfProblem(QT_TRANSLATE_NOOP("Ombrix", "libelf cannot read the ELF header")));
    if (header.e_type == ET_DYN) info.version = sharedObjectVersion(realName);
    info.exports = readExports(bytes, ElfImage(bytes, elf.get(), header), header, filter);
  } catch (const ReadFailure& failure) {
    corrupt(failure.problem);
  } catch (const std::bad_alloc&) {
    corrupt(QCoreApplication::translate("Ombrix", "Out of memory"));
  }
  return info;
}

BinaryInfo readElfFile(std::span<const unsigned char> data, const QString& realName) {
  MemorySource source(data);
  return readElfFile(source, realName);
}

}  // namespace ombrix
