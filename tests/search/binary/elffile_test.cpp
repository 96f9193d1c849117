// SPDX-License-Identifier: MIT
#include "binary/elffile.h"

#include "binary/binaryinfo.h"
#include "binarytesting.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace ombrix {
namespace {

using testing::entryNames;
using testing::fixturePath;
using testing::readableNames;
using testing::readBytes;

// Checks that the ELF reader lists exactly the exported dynamic symbols, takes the version from
// the real name and copes with damaged files. The output of nm is the independent reference for
// the fixture's builds and for libraries of the system. For damage, an Image alters the bytes of
// the native fixture, a CorruptCase pairs the change with an Expect value, and expectTrusted holds
// the entries read against the list of the sound file. Each variant is read from memory and from a
// descriptor, and both readings must report the same problem.
const char* const kFixtureName = "libombrixfixture.so.1.2.3";

// The fixture's symbols and whether each must be listed.
struct SymbolCase {
  const char* name;
  bool exported;
};
// The entries marked false each test one reason to leave a symbol out: hidden visibility, local
// binding, or being an import. The empty name catches the null symbol that opens every ELF symbol
// table.
const SymbolCase kFixtureSymbols[] = {
    {"ombrix_fixture_add", true},
    {"ombrix_fixture_name", true},
    {"ombrix_fixture_say", true},
    {"ombrix_fixture_weak", true},
    {"ombrix_fixture_protected", true},
    {"ombrix_fixture_counter", true},
    {"_ZN14ombrix_fixture5scaleEi", true},
    {"_ZN14ombrix_fixture4bumpEv", true},
    {"_ZZN14ombrix_fixture11sharedCountEvE5count", true},  // unique or weak, by compiler
    {"ombrix_fixture_hidden", false},
    {"ombrix_fixture_hidden_counter", false},
    {"ombrix_fixture_static", false},
    {"puts", false},
    {"__cxa_finalize", false},
    {"", false},
};

// What `nm -D --defined-only` lists, in table order.
std::vector<QString> nmExports(const std::string& path) {
  // The order matters because the lists are compared entry by entry, so nm must not sort. Versions
  // are left off, as they would be appended to the names after an @.
  const std::string command = "nm -D --defined-only --no-sort --without-symbol-versions '" + path + "' 2>/dev/null";
  // pclose runs on every return and also waits for the command to end. unique_ptr does not call it
  // for a null pipe.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<QString> names;
  if (!pipe) {
    ADD_FAILURE() << "cannot run nm";
    return names;
  }
  // getline allocates this buffer, enlarges it when a line is longer and uses it again for the
  // next, so it is freed once, after the loop.
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t length;
  // "VALUE TYPE NAME"; only the value has a fixed width.
  while ((length = getline(&line, &capacity, pipe.get())) > 0) {
    // A view into the buffer, valid until the next getline; the QString made from it below is a
    // copy.
    std::string_view text(line, static_cast<size_t>(length));
    if (text.back() == '\n') text.remove_suffix(1);
    // The value has 16 digits for 64-bit files and 8 for 32-bit ones, so its end is searched for.
    // The name starts three places on, after a space, the type letter and another space.
    const size_t value = text.find(' ');
    // The length check comes before substr, which throws when it starts past the end of the text.
    if (value == std::string_view::npos || value + 3 > text.size()) {
      ADD_FAILURE() << "nm printed " << text;
      continue;
    }
    names.push_back(QString::fromUtf8(text.substr(value + 3)));
  }
  free(line);
  return names;
}

// Uses EXPECT because ASSERT cannot return from a function that gives a value. The descriptor is
// closed before callers ask for names, so the list must not need it any more.
BinaryInfo readPath(const std::string& path, const QString& realName) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  BinaryInfo info = readBinaryInfo(fd, realName);
  if (fd >= 0) close(fd);
  return info;
}

// The fixture as g++ builds it, then as clang builds it for other word sizes
// and byte orders.
std::vector<std::string> fixtureFiles() {
  // The native build always comes first; the cross builds follow only when the macro is defined.
  std::vector<std::string> files{fixturePath(kFixtureName)};
#ifdef OMBRIX_ELF_CROSS_TARGETS
  const QStringList targets = QStringLiteral(OMBRIX_ELF_CROSS_TARGETS).split(u',');
  // Each target has a folder of its own with a file of the same name, and buildName relies on that
  // folder to tell the builds apart.
  for (const QString& target : targets) files.push_back(fixturePath(target.toStdString() + "/" + kFixtureName));
#endif
  return files;
}

class ElfFixture : public ::testing::TestWithParam<std::string> {};

// Two checks that support each other: the table states what must and must not be listed, even if
// nm were wrong, and nm settles the complete list and its order.
TEST_P(ElfFixture, ListsExactlyTheExportedSymbols) {
  const BinaryInfo info = readPath(GetParam(), QString::fromLatin1(kFixtureName));
  const std::vector<QString> names = readableNames(*info.exports);
  for (const SymbolCase& symbol : kFixtureSymbols) {
    const auto count = std::count(names.begin(), names.end(), QString::fromLatin1(symbol.name));
    // Counting, instead of searching, also catches a symbol listed twice.
    EXPECT_EQ(count, symbol.exported ? 1 : 0) << symbol.name;
  }
  EXPECT_EQ(names, nmExports(GetParam()));
  const std::array<QString, 4> version{"1", "2", "3", "0"};
  EXPECT_EQ(info.version, version);
}

// Named by the folder of the build: "binary" for the native one.
std::string buildName(const ::testing::TestParamInfo<std::string>& info) {
  const std::string& path = info.param;
  const size_t end = path.rfind('/');
  // Takes what lies between the last two slashes. For /x/binary/lib.so the last is at 9 and the
  // one before at 2, so the name starts at 3 and is 6 long: binary.
  std::string name = path.substr(path.rfind('/', end - 1) + 1, end - path.rfind('/', end - 1) - 1);
  // GoogleTest accepts only letters, digits and underscores in these names, and target names
  // contain hyphens.
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Builds, ElfFixture, ::testing::ValuesIn(fixtureFiles()), buildName);

TEST(ElfFile, CrossBuildsAreThere) {
#ifndef OMBRIX_ELF_CROSS_TARGETS
  GTEST_SKIP() << "built without clang and lld: only the native fixture is read";
#endif
  // Names each file that cannot be read, apart from the failures its absence causes in the tests
  // above.
  for (const std::string& file : fixtureFiles()) EXPECT_EQ(access(file.c_str(), R_OK), 0) << file;
}

// Libraries of the system, where they are, against nm. libc must be there.
TEST(ElfFile, SystemLibrariesMatchNm) {
  const char* const dirs[] = {
      "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib"};
  const struct {
    const char* name;
    bool required;
  } libraries[] = {
      {"libc.so.6", true},    {"libm.so.6", false}, {"libstdc++.so.6", false},       {"libQt6Core.so.6", false},
      {"libelf.so.1", false}, {"libz.so.1", false}, {"ld-linux-x86-64.so.2", false},
  };
  for (const auto& library : libraries) {
    std::string path;
    // The first folder with a readable file wins, so a library found under several paths is read
    // once.
    for (const char* dir : dirs) {
      const std::string candidate = std::string(dir) + "/" + library.name;
      if (access(candidate.c_str(), R_OK) == 0) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) {
      // An absent library is passed over unless it is required, so at least libc is compared
      // wherever the test passes.
      EXPECT_FALSE(library.required) << library.name << " not found";
      continue;
    }
    SCOPED_TRACE(path);
    const std::vector<QString> expected = nmExports(path);
    // popen starts a shell, so an nm that cannot be run shows up as an empty list and not as a
    // null pipe. Without this check two empty lists would count as a match.
    EXPECT_FALSE(expected.empty());
    // The returned info lives until the end of this full expression, long enough for readableNames
    // to copy the names out.
    EXPECT_EQ(readableNames(*readPath(path, QString::fromLatin1(library.name)).exports), expected);
  }
}

TEST(ElfFile, VersionFromTheRealName) {
  // One sound image serves all cases, so only the name can change the version.
  const std::vector<unsigned char> image = readBytes(fixturePath(kFixtureName));
  // Parts are taken after .so. until one is not a plain number, and the rest become 0: 1.x.3 gives
  // 1.0.0.0. A fifth part is ignored, and parts stay text, so 02 keeps its zero. If the first part
  // is no number, all four are empty.
  const struct {
    const char* realName;
    std::array<const char*, 4> version;
  } cases[] = {
      {"libz.so.1.2.13", {"1", "2", "13", "0"}},
      {"libc.so.6", {"6", "0", "0", "0"}},
      {"libfoo.so.1.2.3.4", {"1", "2", "3", "4"}},
      {"libfoo.so.1.2.3.4.5", {"1", "2", "3", "4"}},
      {"libfoo.so.10.02", {"10", "02", "0", "0"}},
      {"libfoo.so.1.x.3", {"1", "0", "0", "0"}},
      {"libfoo.so.1..3", {"1", "0", "0", "0"}},
      {"libfoo.so.so.2", {"2", "0", "0", "0"}},
      {"libfoo.so", {"", "", "", ""}},
      {"libfoo.so.", {"", "", "", ""}},
      {"libfoo.so.x1", {"", "", "", ""}},
      {"libfoo.so.-1", {"", "", "", ""}},
      {"libfoo.so.\u0661", {"", "", "", ""}},  // not an ASCII digit
      {"libfoo.1.2.so", {"", "", "", ""}},
      {"ombrix", {"", "", "", ""}},
      {"", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    // Decoded as UTF-8 for the case with an Arabic digit, which a digit test for all of Unicode
    // would accept.
    const BinaryInfo info = readElfFile(image, QString::fromUtf8(c.realName));
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(info.version[i], QString::fromLatin1(c.version[i])) << c.realName << " part " << i + 1;
  }
}

// Byte access to the native (64-bit little-endian) fixture for corrupting it.
class Image {
 public:
  // Needs a sound image: the sections are found once, before any damage. A case can then change a
  // section's type or link and still reach it by its remembered index.
  explicit Image(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {
    const Elf64_Ehdr header = ehdr();
    for (int i = 0; i < header.e_shnum; ++i) {
      if (shdr(i).sh_type == SHT_DYNSYM) m_dynsym = i;
    }
    // sh_link of a symbol table is the index of the section that holds its names.
    m_dynstr = static_cast<int>(shdr(m_dynsym).sh_link);
  }

  // Gives write access, resizing included. The accessors below do not check bounds, so a case that
  // cuts the image works out the new length before it cuts.
  std::vector<unsigned char>& bytes() { return m_bytes; }
  int dynsym() const { return m_dynsym; }
  int dynstr() const { return m_dynstr; }

  Elf64_Ehdr ehdr() const { return get<Elf64_Ehdr>(0); }
  void setEhdr(const Elf64_Ehdr& value) { put(0, value); }
  Elf64_Shdr shdr(int index) const { return get<Elf64_Shdr>(shdrOffset(index)); }
  // Copies the header out, lets edit change it and puts it back. Its place depends on e_shoff but
  // not on e_shnum, so a section can still be edited after the count was altered.
  void editShdr(int index, const std::function<void(Elf64_Shdr&)>& edit) {
    Elf64_Shdr value = shdr(index);
    edit(value);
    put(shdrOffset(index), value);
  }
  // The index-th symbol of the dynamic symbol table that nm lists.
  void editExport(int index, const std::function<void(Elf64_Sym&)>& edit) {
    const Elf64_Shdr table = shdr(m_dynsym);
    for (size_t at = table.sh_offset; at + sizeof(Elf64_Sym) <= table.sh_offset + table.sh_size;
         at += sizeof(Elf64_Sym)) {
      auto sym = get<Elf64_Sym>(at);
      // The index goes down only at defined symbols, because the first condition skips the second
      // for undefined ones. Index 0 thus passes over the null symbol and the imports and stops at
      // the first defined symbol.
      if (sym.st_shndx == SHN_UNDEF || index-- > 0) continue;
      edit(sym);
      put(at, sym);
      return;
    }
    ADD_FAILURE() << "no such export";
  }

 private:
  size_t shdrOffset(int index) const { return ehdr().e_shoff + static_cast<size_t>(index) * sizeof(Elf64_Shdr); }
  template <typename T>
  T get(size_t offset) const {
    // Copied byte by byte because an offset in the file need not be aligned for T.
    T value;
    std::memcpy(&value, m_bytes.data() + offset, sizeof value);
    return value;
  }
  template <typename T>
  void put(size_t offset, const T& value) {
    std::memcpy(m_bytes.data() + offset, &value, sizeof value);
  }

  std::vector<unsigned char> m_bytes;
  int m_dynsym = 0;
  int m_dynstr = 0;
};

// What a corrupt variant may still give.
enum class Expect {
  Nothing,          // no entries
  Everything,       // the whole list, as from the sound file
  NoNames,          // every entry, none of them readable
  FirstUnreadable,  // the whole list but its first entry unreadable
  FirstDropped,     // the whole list but its first entry
  Trusted,          // at most the whole list; each entry its sound name or unreadable
  NoCrash,          // anything, as long as it is read safely
};

// One way to damage the fixture, with the entries that may remain and the reason the list must
// give.
struct CorruptCase {
  const char* name;
  std::function<void(Image&)> corrupt;
  Expect expect;
  const char* problem = nullptr;  // what problem() must contain; "" for none, null for either
};

void setHeader(Image& image, const std::function<void(Elf64_Ehdr&)>& edit) {
  Elf64_Ehdr header = image.ehdr();
  edit(header);
  image.setEhdr(header);
}

// Built at the first call and kept for the rest of the run. Each corrupt function gets a new
// Image, so the cases do not depend on their order.
const std::vector<CorruptCase>& corruptCases() {
  static const std::vector<CorruptCase> cases = {
      {"cut to the magic", [](Image& i) { i.bytes().resize(SELFMAG); }, Expect::Nothing, "cut short"},
      {"cut to the ELF header", [](Image& i) { i.bytes().resize(sizeof(Elf64_Ehdr)); }, Expect::Nothing,
       "section header table runs past"},
      {"cut in the ELF header", [](Image& i) { i.bytes().resize(sizeof(Elf64_Ehdr) - 1); }, Expect::Nothing,
       "invalid ELF file data"},
      {"cut at the section headers", [](Image& i) { i.bytes().resize(i.ehdr().e_shoff); }, Expect::Nothing,
       "section header table runs past"},
      {"cut in the section headers", [](Image& i) { i.bytes().resize(i.ehdr().e_shoff + 3 * sizeof(Elf64_Shdr) + 7); },
       Expect::Nothing, "section header table runs past"},
      {"cut in the symbol table", [](Image& i) { i.bytes().resize(i.shdr(i.dynsym()).sh_offset + 40); },
       Expect::Nothing, "section header table runs past"},
      {"cut by one byte", [](Image& i) { i.bytes().pop_back(); }, Expect::Nothing, "section header table runs past"},
      {"invalid class", [](Image& i) { i.bytes()[EI_CLASS] = 7; }, Expect::Nothing, "no known word size"},
      {"32-bit class on a 64-bit file", [](Image& i) { i.bytes()[EI_CLASS] = ELFCLASS32; }, Expect::NoCrash},
      {"byte order flipped", [](Image& i) { i.bytes()[EI_DATA] = ELFDATA2MSB; }, Expect::NoCrash},
      {"section headers past the end",
       [](Image& i) { setHeader(i, [&](Elf64_Ehdr& h) { h.e_shoff = i.bytes().size() + 64; }); }, Expect::Nothing,
       "section header table runs past"},
      {"section headers at a wrapping offset",
       [](Image& i) { setHeader(i, [](Elf64_Ehdr& h) { h.e_shoff = ~Elf64_Off{0} - 16; }); }, Expect::Nothing,
       "section header table runs past"},
      {"huge section count", [](Image& i) { setHeader(i, [](Elf64_Ehdr& h) { h.e_shnum = 0xfeff; }); }, Expect::Nothing,
       "section header table runs past"},
      {"huge extended section count",
       [](Image& i) {
         // A count of 0 in the header sends the reader to sh_size of the first section.
         setHeader(i, [](Elf64_Ehdr& h) { h.e_shnum = 0; });
         // The largest 64-bit count. In plain 64-bit arithmetic, e_shoff plus this count times 64
         // wraps round to e_shoff - 64, which lies inside the file, so the check has to be made
         // without overflow.
         i.editShdr(0, [](Elf64_Shdr& s) { s.sh_size = ~Elf64_Xword{0}; });
       },
       Expect::Nothing, "section header table runs past"},
      {"section name table out of range", [](Image& i) { setHeader(i, [](Elf64_Ehdr& h) { h.e_shstrndx = 0xfff0; }); },
       Expect::Everything, ""},
      {"symbol table past the end",
       [](Image& i) { i.editShdr(i.dynsym(), [&](Elf64_Shdr& s) { s.sh_offset = i.bytes().size() + 8; }); },
       Expect::Nothing, "dynamic symbol table runs past"},
      {"symbol table at a wrapping offset",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_offset = ~Elf64_Off{0} - 8; }); },
       Expect::Nothing, "dynamic symbol table runs past"},
      {"symbol table of huge size",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_size = ~Elf64_Xword{0} - 7; }); },
       Expect::Nothing, "dynamic symbol table runs past"},
      {"symbol table running past the end",
       [](Image& i) {
         // The table ends 24 bytes, one symbol, past the end of the file.
         i.editShdr(i.dynsym(), [&](Elf64_Shdr& s) { s.sh_size = i.bytes().size() - s.sh_offset + 24; });
       },
       Expect::Nothing, "dynamic symbol table runs past"},
      {"symbol table of part of a symbol",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_size -= 5; }); }, Expect::Trusted},
      {"symbol table of no bits",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; }); }, Expect::Nothing, ""},
      {"string table link out of range",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_link = 0xfff0; }); }, Expect::NoNames,
       "string table of the dynamic symbols is not in the file"},
      {"string table link to the null section",
       [](Image& i) { i.editShdr(i.dynsym(), [](Elf64_Shdr& s) { s.sh_link = 0; }); }, Expect::NoNames,
       "lies outside its string table"},
      {"string table link to the symbol table",
       [](Image& i) {
         // The symbols then take their names from their own table. Those bytes are in range, so
         // any text may come out, and only reading within bounds can be asked for.
         i.editShdr(i.dynsym(), [&](Elf64_Shdr& s) { s.sh_link = static_cast<Elf64_Word>(i.dynsym()); });
       },
       Expect::NoCrash},
      {"string table past the end",
       [](Image& i) { i.editShdr(i.dynstr(), [&](Elf64_Shdr& s) { s.sh_offset = i.bytes().size() + 1; }); },
       Expect::NoNames, "string table of the dynamic symbols is not in the file"},
      {"string table of huge size",
       [](Image& i) { i.editShdr(i.dynstr(), [](Elf64_Shdr& s) { s.sh_size = ~Elf64_Xword{0}; }); }, Expect::NoNames,
       "string table of the dynamic symbols is not in the file"},
      {"string table running past the end",
       [](Image& i) { i.editShdr(i.dynstr(), [&](Elf64_Shdr& s) { s.sh_size = i.bytes().size() - s.sh_offset + 1; }); },
       Expect::NoNames, "string table of the dynamic symbols is not in the file"},
      {"string table of no bits",
       [](Image& i) { i.editShdr(i.dynstr(), [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; }); }, Expect::NoNames,
       "string table of the dynamic symbols is not in the file"},
      {"string table without its last terminator",
       [](Image& i) {
         const Elf64_Shdr s = i.shdr(i.dynstr());
         // Removes the NUL of the last string. Whether an exported name ends there depends on the
         // linker, so the case demands neither an unreadable entry nor a problem.
         i.bytes()[s.sh_offset + s.sh_size - 1] = 'x';
       },
       Expect::Trusted, nullptr},
      {"string table cut short", [](Image& i) { i.editShdr(i.dynstr(), [](Elf64_Shdr& s) { s.sh_size /= 2; }); },
       Expect::Trusted, "its string table"},
      {"name past the string table", [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_name = 0xfffffff0; }); },
       Expect::FirstUnreadable, "lies outside its string table"},
      {"name at the string table's end",
       [](Image& i) {
         // The size is the first offset outside the table, the nearest one that has to be refused.
         const auto size = static_cast<Elf64_Word>(i.shdr(i.dynstr()).sh_size);
         i.editExport(0, [&](Elf64_Sym& s) { s.st_name = size; });
       },
       Expect::FirstUnreadable, "lies outside its string table"},
      {"name running off the string table's end",
       [](Image& i) {
         const Elf64_Shdr s = i.shdr(i.dynstr());
         i.bytes()[s.sh_offset + s.sh_size - 1] = 'x';
         // The name starts at the last byte but one and meets no NUL before the table ends. More
         // bytes follow in the file, so a reader that looked for the next NUL there would return a
         // name made of foreign bytes.
         i.editExport(0, [&](Elf64_Sym& sym) { sym.st_name = static_cast<Elf64_Word>(s.sh_size - 2); });
       },
       Expect::FirstUnreadable, "runs past the end of its string table"},
      {"export made hidden", [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_other = STV_HIDDEN; }); },
       Expect::FirstDropped, ""},
      {"export made internal", [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_other = STV_INTERNAL; }); },
       Expect::FirstDropped, ""},
      {"export made local",
       [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC); }); },
       Expect::FirstDropped, ""},
      {"export made a section symbol",
       [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_SECTION); }); },
       Expect::FirstDropped, ""},
      {"export made undefined", [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_shndx = SHN_UNDEF; }); },
       Expect::FirstDropped, ""},
      {"symbol in a section past the count",
       [](Image& i) { i.editExport(0, [](Elf64_Sym& s) { s.st_shndx = 0xfeff; }); }, Expect::Everything, ""},
  };
  return cases;
}

// An entry without a value is one whose name raised an error. Three of the expectations are
// settled inside the switch; the others build the list they want, which is compared as a whole at
// the end.
void expectTrusted(Expect expect, const std::vector<std::optional<QString>>& names, const std::vector<QString>& full) {
  std::vector<std::optional<QString>> expected;
  switch (expect) {
    case Expect::Nothing: EXPECT_TRUE(names.empty()); return;
    case Expect::Everything: expected.assign(full.begin(), full.end()); break;
    case Expect::NoNames: expected.assign(full.size(), std::nullopt); break;
    case Expect::FirstUnreadable:
      expected.assign(full.begin(), full.end());
      // The entry keeps its place and loses only its name, so the count stays that of the sound
      // file.
      expected.front().reset();
      break;
    // Needs a full list with at least one entry, which the caller has asserted.
    case Expect::FirstDropped: expected.assign(full.begin() + 1, full.end()); break;
    case Expect::Trusted:
      // Also guards full[i] in the loop below. Entries are compared by position, so they may be
      // absent only at the end of the list.
      ASSERT_LE(names.size(), full.size());
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i]) {
          EXPECT_EQ(*names[i], full[i]) << "entry " << i + 1;
        }
      }
      return;
    // Nothing is left to compare, but entryNames has already asked for every name and accepted no
    // error except Error 321.
    case Expect::NoCrash: return;
  }
  EXPECT_EQ(names, expected);
}

// Each variant is read both from memory and from a file, as records read it.
TEST(ElfFile, CorruptVariantsGiveOnlyTrustedEntries) {
  const std::vector<unsigned char> sound = readBytes(fixturePath(kFixtureName));
  const QString realName = QString::fromLatin1(kFixtureName);
  const std::vector<QString> full = readableNames(*readElfFile(sound, realName).exports);
  ASSERT_FALSE(full.empty());
  for (const CorruptCase& c : corruptCases()) {
    SCOPED_TRACE(c.name);
    // Starts from the sound bytes every time, so that damage does not add up from case to case.
    Image image(sound);
    c.corrupt(image);
    const std::vector<unsigned char>& bytes = image.bytes();
    // An exact-size copy, so that a sanitizer sees any read past the end.
    const std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const BinaryInfo fromMemory = readElfFile({exact.get(), bytes.size()}, realName);
    expectTrusted(c.expect, entryNames(*fromMemory.exports), full);
    // Null is tested first, since it means that either outcome will do, while an empty text
    // demands that there is no problem.
    if (c.problem != nullptr && *c.problem == '\0') {
      EXPECT_EQ(fromMemory.exports->problem(), QString());
    } else if (c.problem != nullptr) {
      EXPECT_TRUE(fromMemory.exports->problem().contains(QLatin1String(c.problem)))
          << fromMemory.exports->problem().toStdString();
    }

    // A file without a path that disappears when its last descriptor is closed, so there is
    // nothing to clean up.
    const int fd = memfd_create("corrupt", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const BinaryInfo fromFile = readBinaryInfo(fd, realName);
    // Closed before the names are asked for, which shows that the list holds what it needs.
    close(fd);
    expectTrusted(c.expect, entryNames(*fromFile.exports), full);
    // Compared for every case, also for those that leave the problem open.
    EXPECT_EQ(fromFile.exports->problem(), fromMemory.exports->problem());
  }
}

// A dynamic symbol table longer than the ceiling, a sparse file's hole
// after the real symbols: 16,777,216 symbols are read, the exports among
// them kept, and the entry after them raises Error 6 with the count.
TEST(ElfFile, SymbolsPastTheCeilingAreNotRead) {
  const std::vector<unsigned char> sound = readBytes(fixturePath(kFixtureName));
  const QString realName = QString::fromLatin1(kFixtureName);
  const std::vector<QString> full = readableNames(*readElfFile(sound, realName).exports);
  Image image(sound);
  // Five more than the ceiling, 16777221 in all, the number the message must contain.
  constexpr Elf64_Xword kSymbols = 16'777'216 + 5;
  image.editShdr(image.dynsym(), [](Elf64_Shdr& s) { s.sh_size = kSymbols * sizeof(Elf64_Sym); });
  const Elf64_Shdr table = image.shdr(image.dynsym());
  const int fd = memfd_create("ceiling", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::vector<unsigned char>& bytes = image.bytes();
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Enlarges the file to the exact end of the table, which is 402653304 bytes long. The table is
  // therefore entirely in the file, and only the ceiling can end the reading.
  ASSERT_EQ(ftruncate(fd, off_t(table.sh_offset + table.sh_size)), 0);
  const BinaryInfo info = readBinaryInfo(fd, realName);
  close(fd);
  const int count = info.exports->Count();
  // Only a lower bound: the longer table runs over the sections behind the real symbols, whose
  // bytes may look like further exports. The entry that raises is one more in any case.
  ASSERT_GT(count, int(full.size()));
  for (size_t i = 0; i < full.size(); ++i) EXPECT_EQ(info.exports->Item(int(i) + 1)->Name(), full[i]);
  try {
    (void)info.exports->Item(count)->Name();
    // Reached only when Name() returns instead of raising.
    ADD_FAILURE() << "the last entry has a name";
  } catch (const Error& e) {
    // The ceiling has an error number of its own. entryNames accepts only Error 321, which is why
    // this test goes through the entries itself.
    EXPECT_EQ(e.number(), kOverflow);
    EXPECT_TRUE(e.description().contains(QLatin1String("16777221 dynamic symbols, more than the 16777216")))
        << e.description().toStdString();
  }
  EXPECT_TRUE(info.exports->problem().contains(QLatin1String("16777221 dynamic symbols")));
}

}  // namespace
}  // namespace ombrix
