// SPDX-License-Identifier: MIT
// ombrix-makeelf COUNT FILE
//   a 64-bit shared object whose dynamic symbol table exports COUNT
//   functions: 24 bytes a symbol, so that 16,777,215 of them take 402 MB.
//   The names are fn_0000 to fn_ffff, over and over: seven bytes each, the
//   text a table of that many names costs, in a string table of 512 KiB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Every part's offset is worked out first, then writeAt() puts the header, the symbol names, the
// section names and the section table in place, and the symbols follow in batches, so memory use
// does not grow with the count. There are no program headers, so a reader has to find the symbols
// through the section table. The 16 bytes of .text are never written and read as zeros.
constexpr unsigned kDistinct = 65536;
constexpr unsigned kNameBytes = 8;  // "fn_xxxx" and its NUL

// pwrite() may take fewer bytes than asked, so the loop goes on from where it stopped; a result of
// zero or less ends it with false.
bool writeAt(int fd, const void* data, size_t size, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd, p, size, offset);
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long count = argc == 3 ? std::strtoul(argv[1], nullptr, 10) : 0;
  if (count == 0 || count > 0xffffffffUL) {
    std::fputs("usage: ombrix-makeelf COUNT FILE\n", stderr);
    return 2;
  }
  std::string strings(1, '\0');
  for (unsigned i = 0; i < kDistinct; ++i) {
    char name[kNameBytes];
    // The largest i, ffff, still fits in seven characters and the NUL; a larger kDistinct would be
    // cut short and repeat names.
    std::snprintf(name, sizeof name, "fn_%04x", i);
    strings.append(name, kNameBytes);
  }
  const char sectionNames[] = "\0.text\0.dynstr\0.dynsym\0.shstrtab";
  const uint64_t text = sizeof(Elf64_Ehdr), textSize = 16;
  const uint64_t dynstr = text + textSize;
  const uint64_t shstrtab = dynstr + strings.size();
  // Rounded up to the alignment of 8 that section 3 declares: the section names end at 524,402, so
  // the symbols start at 524,408.
  const uint64_t dynsym = (shstrtab + sizeof sectionNames + 7) & ~uint64_t{7};
  const uint64_t symbols = uint64_t(count) + 1;  // the first is the null symbol
  const uint64_t sectionTable = dynsym + symbols * sizeof(Elf64_Sym);

  Elf64_Ehdr header = {};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_shoff = sectionTable;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 5;
  header.e_shstrndx = 4;

  Elf64_Shdr sections[5] = {};
  // The first value of each entry is its name's offset in sectionNames: 7 is .dynstr, after the
  // leading NUL and ".text" with its own.
  sections[1] = {1, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0, text, textSize, 0, 0, 16, 0};
  sections[2] = {7, SHT_STRTAB, SHF_ALLOC, 0, dynstr, strings.size(), 0, 0, 1, 0};
  // Link 2 is the index of .dynstr, which holds the names; info 1 is the index of the first symbol
  // that is not local.
  sections[3] = {15, SHT_DYNSYM, SHF_ALLOC, 0, dynsym, symbols * sizeof(Elf64_Sym), 2, 1, 8, sizeof(Elf64_Sym)};
  sections[4] = {23, SHT_STRTAB, 0, 0, shstrtab, sizeof sectionNames, 0, 0, 1, 0};

  const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && writeAt(fd, &header, sizeof header, 0) &&
            writeAt(fd, strings.data(), strings.size(), off_t(dynstr)) &&
            writeAt(fd, sectionNames, sizeof sectionNames, off_t(shstrtab)) &&
            writeAt(fd, sections, sizeof sections, off_t(sectionTable));
  std::vector<Elf64_Sym> batch;
  // Symbol 0 is skipped: the hole it leaves in the truncated file reads as the zeros a null symbol
  // consists of.
  for (uint64_t first = 1; ok && first < symbols; first += batch.size()) {
    batch.assign(std::min<uint64_t>(symbols - first, 1 << 16), Elf64_Sym{});
    for (size_t i = 0; i < batch.size(); ++i) {
      Elf64_Sym& s = batch[i];
      // Symbol 1 gets offset 1, fn_0000, and symbol 65,537 wraps round to it again.
      s.st_name = uint32_t(1 + ((first + i - 1) % kDistinct) * kNameBytes);
      s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
      s.st_shndx = 1;
      s.st_value = text;
      s.st_size = textSize;
    }
    ok = writeAt(fd, batch.data(), batch.size() * sizeof(Elf64_Sym), off_t(dynsym + first * sizeof(Elf64_Sym)));
  }
  // close() runs only after every write succeeded, so perror() still sees the errno of the step
  // that failed.
  if (fd < 0 || !ok || close(fd) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
