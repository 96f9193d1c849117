// SPDX-License-Identifier: MIT
#include "binary/pefile.h"
#include "binarytesting.h"
#include "pebuilder.h"

#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

using testing::entryNames;
using testing::fixturePath;
using testing::readableNames;
using Bytes = std::vector<unsigned char>;
using Names = std::vector<std::optional<QString>>;

const std::vector<QString> kFixtureNames = {
    QStringLiteral("ombrix_add"),      QString::fromUtf8("ombrix_caf\xc3\xa9"),
    QStringLiteral("ombrix_counter"),  QStringLiteral("ombrix_latin") + QChar(0xDC00 + 0xE9),
    QStringLiteral("ombrix_multiply"), QStringLiteral("ombrix_name"),
};
const std::array<QString, 4> kFixtureVersion = {"4", "3", "2", "1"};
const std::array<QString, 4> kNoVersion = {};

const std::vector<std::string> kDlls = {"ombrixfixture64.dll", "ombrixfixture32.dll"};

uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}
uint16_t get16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = (v >> (8 * i)) & 0xff;
}
void put16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = v & 0xff;
  b.at(at + 1) = v >> 8;
}

// Where the fields of a sound fixture are, found the plain way, so that a
// case can corrupt one of them.
struct Layout {
  explicit Layout(const Bytes& b) {
    pe = get32(b, 0x3c);
    const size_t optional = pe + 24;
    sectionCount = get16(b, pe + 6);
    sections = optional + get16(b, pe + 20);
    const bool plus = get16(b, optional) == 0x20b;
    directoryCount = optional + (plus ? 108 : 92);
    directories = directoryCount + 4;
    exportDirectory = offsetOf(b, get32(b, directories));
    namePointers = offsetOf(b, get32(b, exportDirectory + 32));
    resourceRoot = offsetOf(b, get32(b, directories + 16));
  }
  size_t sectionFor(const Bytes& b, uint32_t rva) const {
    for (int i = 0; i < sectionCount; ++i) {
      const size_t s = sections + size_t{40} * i;
      const uint32_t va = get32(b, s + 12);
      if (rva >= va && rva < va + get32(b, s + 8)) return s;
    }
    ADD_FAILURE() << "rva " << rva << " is in no section";
    return sections;
  }
  size_t offsetOf(const Bytes& b, uint32_t rva) const {
    const size_t s = sectionFor(b, rva);
    return get32(b, s + 20) + (rva - get32(b, s + 12));
  }
  uint32_t rvaOf(const Bytes& b, size_t offset) const {
    for (int i = 0; i < sectionCount; ++i) {
      const size_t s = sections + size_t{40} * i;
      const size_t raw = get32(b, s + 20);
      if (offset >= raw && offset < raw + get32(b, s + 16)) return get32(b, s + 12) + (offset - raw);
    }
    return uint32_t(offset);
  }
  size_t namePointer(int i) const { return namePointers + size_t{4} * i; }
  // The first entry of the resource directory at offset (from the root).
  size_t firstEntry(size_t directory) const { return resourceRoot + directory + 16; }
  // The offsets (from the root) of the name and language directories.
  size_t nameDirectory(const Bytes& b) const { return get32(b, firstEntry(0) + 4) & 0x7fffffff; }
  size_t languageDirectory(const Bytes& b) const { return get32(b, firstEntry(nameDirectory(b)) + 4) & 0x7fffffff; }
  size_t dataEntry(const Bytes& b) const { return resourceRoot + get32(b, firstEntry(languageDirectory(b)) + 4); }

  size_t pe, sections, directoryCount, directories, exportDirectory, namePointers, resourceRoot;
  int sectionCount;
};

BinaryInfo read(const Bytes& bytes) { return readPeFile(std::span<const unsigned char>(bytes)); }

// The names of the [Ordinal/Name Pointer] Table of `objdump -p`, as bytes.
std::vector<std::string> objdumpNames(const std::string& path) {
#ifdef OMBRIX_PE_OBJDUMP
  const std::string command = std::string(OMBRIX_PE_OBJDUMP) + " -p '" + path + "'";
#else
  const std::string command = "x86_64-w64-mingw32-objdump -p '" + path + "'";
#endif
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  EXPECT_TRUE(pipe) << command;
  std::vector<std::string> names;
  if (!pipe) return names;
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, n);
  const std::string heading = "[Ordinal/Name Pointer] Table\n";
  size_t at = output.find(heading);
  if (at == std::string::npos) return names;
  at += heading.size();
  // Lines "\t[   0] name" up to the blank line that ends the table.
  for (size_t end; (end = output.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
    const std::string line = output.substr(at, end - at);
    const size_t close = line.find("] ");
    EXPECT_NE(close, std::string::npos) << line;
    if (close != std::string::npos) names.push_back(line.substr(close + 2));
  }
  return names;
}

TEST(PeFile, FixturesGiveTheirNamesAndVersion) {
  for (const std::string& name : kDlls) {
    SCOPED_TRACE(name);
    const Bytes bytes = testing::readBytes(fixturePath(name));
    ASSERT_TRUE(looksLikePe(bytes));
    const BinaryInfo info = read(bytes);
    EXPECT_EQ(readableNames(*info.exports), kFixtureNames);
    EXPECT_EQ(info.version, kFixtureVersion);
  }
  // Both optional header formats are covered.
  const Bytes plus = testing::readBytes(fixturePath(kDlls[0]));
  const Bytes plain = testing::readBytes(fixturePath(kDlls[1]));
  EXPECT_EQ(get16(plus, get32(plus, 0x3c) + 24), 0x20b);
  EXPECT_EQ(get16(plain, get32(plain, 0x3c) + 24), 0x10b);
}

TEST(PeFile, NamesAreThoseObjdumpReports) {
  for (const std::string& name : {kDlls[0], kDlls[1], std::string("ombrixplain64.exe")}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> expected = objdumpNames(fixturePath(name));
    std::vector<QString> decoded;
    decoded.reserve(expected.size());
    for (const std::string& bytes : expected) decoded.push_back(decodeName(bytes));
    EXPECT_EQ(readableNames(*read(testing::readBytes(fixturePath(name))).exports), decoded);
  }
}

TEST(PeFile, ExecutableWithoutExportsOrVersion) {
  const Bytes bytes = testing::readBytes(fixturePath("ombrixplain64.exe"));
  EXPECT_TRUE(looksLikePe(bytes));
  const BinaryInfo info = read(bytes);
  EXPECT_EQ(info.exports->Count(), 0);
  EXPECT_EQ(info.version, kNoVersion);
}

TEST(PeFile, OtherFilesAreNoPe) {
  Bytes mzOnly(0x40, 0);
  mzOnly[0] = 'M';
  mzOnly[1] = 'Z';
  Bytes signaturePastEnd = mzOnly;
  put32(signaturePastEnd, 0x3c, 0x3e);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"MZ only", {'M', 'Z'}},
      {"MZ header without PE signature", mzOnly},
      {"signature running past the end", signaturePastEnd},
      {"ELF", testing::readBytes(fixturePath("libombrixfixture.so.1.2.3"))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(looksLikePe(bytes));
    const BinaryInfo info = read(bytes);
    EXPECT_EQ(info.exports->Count(), 0);
    EXPECT_EQ(info.version, kNoVersion);
  }
}

// Whatever length a fixture is cut to, every entry read is the fixture's
// own name at that place or unreadable, and the version is whole or none.
TEST(PeFile, TruncatedAtEveryLength) {
  for (const std::string& name : kDlls) {
    SCOPED_TRACE(name);
    const Bytes whole = testing::readBytes(fixturePath(name));
    for (size_t length = 0; length <= whole.size(); ++length) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      const BinaryInfo info = read(cut);
      const Names names = entryNames(*info.exports);
      ASSERT_LE(names.size(), kFixtureNames.size()) << length;
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i]) {
          ASSERT_EQ(*names[i], kFixtureNames[i]) << length;
        }
      }
      if (info.version != kNoVersion) {
        ASSERT_EQ(info.version, kFixtureVersion) << length;
      }
    }
  }
}

Names all(std::vector<QString> names) { return {names.begin(), names.end()}; }
Names fixtureNamesWith(size_t unreadable) {
  Names names = all(kFixtureNames);
  names[unreadable].reset();
  return names;
}

struct Corruption {
  const char* name;
  std::function<void(Bytes&, const Layout&)> mutate;
  Names names;  // the entries expected, in order
  std::array<QString, 4> version;
  const char* problem = "";  // what problem() must contain; "" for no problem
};

TEST(PeFile, CorruptVariantsKeepWhatCanBeTrusted) {
  const Names fixture = all(kFixtureNames);
  const Names none;
  const std::vector<Corruption> cases = {
      {"e_lfanew past the end", [](Bytes& b, const Layout&) { put32(b, 0x3c, b.size() - 2); }, none, kNoVersion},
      {"e_lfanew at the top of 32 bits", [](Bytes& b, const Layout&) { put32(b, 0x3c, 0xfffffffe); }, none, kNoVersion},
      {"unknown optional header magic", [](Bytes& b, const Layout& l) { put16(b, l.pe + 24, 0x107); }, none, kNoVersion,
       "magic number 0x107"},
      {"optional header too short for the directories",
       [](Bytes& b, const Layout& l) { put16(b, l.pe + 20, l.directories - l.pe - 24); }, none, kNoVersion},
      {"no data directories", [](Bytes& b, const Layout& l) { put32(b, l.directoryCount, 0); }, none, kNoVersion},
      {"only the export directory", [](Bytes& b, const Layout& l) { put32(b, l.directoryCount, 1); }, fixture,
       kNoVersion},
      {"section table past the end", [](Bytes& b, const Layout& l) { put16(b, l.pe + 20, 0xfff0); }, none, kNoVersion,
       "export directory"},
      {"section count huge", [](Bytes& b, const Layout& l) { put16(b, l.pe + 6, 0xffff); }, fixture, kFixtureVersion},
      {"export directory unmapped", [](Bytes& b, const Layout& l) { put32(b, l.directories, 0x7fff0000); }, none,
       kFixtureVersion, "export directory at address 0x7fff0000"},
      {"export directory at the top of 32 bits", [](Bytes& b, const Layout& l) { put32(b, l.directories, 0xfffffffc); },
       none, kFixtureVersion, "export directory"},
      {"no names", [](Bytes& b, const Layout& l) { put32(b, l.exportDirectory + 24, 0); }, none, kFixtureVersion},
      {"name pointer table unmapped", [](Bytes& b, const Layout& l) { put32(b, l.exportDirectory + 32, 0x7fff0000); },
       none, kFixtureVersion, "name pointer table"},
      {"name out of bounds", [](Bytes& b, const Layout& l) { put32(b, l.namePointer(2), 0x7fff0000); },
       fixtureNamesWith(2), kFixtureVersion, "Export name 3 at address 0x7fff0000"},
      {"name at the top of 32 bits", [](Bytes& b, const Layout& l) { put32(b, l.namePointer(0), 0xffffffff); },
       fixtureNamesWith(0), kFixtureVersion, "Export name 1 "},
      {"last name running past its section",
       [](Bytes& b, const Layout& l) {
         // The section ends just before the terminating zero of the last name.
         const uint32_t rva = get32(b, l.namePointer(5)) + 11;
         const size_t section = l.sectionFor(b, rva);
         put32(b, section + 8, rva - get32(b, section + 12));
       },
       fixtureNamesWith(5), kFixtureVersion, "Export name 6 runs past the end of its section"},
      {"name pointer table cut by its section",
       [](Bytes& b, const Layout& l) {
         // Three pointers fit; the names, further on, are outside.
         const uint32_t rva = get32(b, l.exportDirectory + 32);
         const size_t section = l.sectionFor(b, rva);
         put32(b, section + 8, rva + 12 - get32(b, section + 12));
       },
       Names(3), kFixtureVersion, "3 of the 6"},
      {"export directory in the headers",
       [](Bytes& b, const Layout& l) {
         // The directory copied to the unused end of the headers still
         // points at the names in its section.
         const size_t spare = 0x3c0;
         std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(l.exportDirectory), 40,
                     b.begin() + static_cast<std::ptrdiff_t>(spare));
         put32(b, l.directories, spare);
       },
       fixture, kFixtureVersion},
      {"name in the headers",
       [](Bytes& b, const Layout& l) {
         const char text[] = "ombrix_header";
         std::copy_n(text, sizeof text, b.begin() + 0x3c0);
         put32(b, l.namePointer(1), 0x3c0);
       },
       Names{kFixtureNames[0], QStringLiteral("ombrix_header"), kFixtureNames[2], kFixtureNames[3], kFixtureNames[4],
             kFixtureNames[5]},
       kFixtureVersion},
      {"section raw offset overflowing 32 bits",
       [](Bytes& b, const Layout& l) {
         const size_t section = l.sectionFor(b, get32(b, l.directories));
         put32(b, section + 20, 0xffffff00);
       },
       none, kFixtureVersion, "export directory"},
      {"section address overflowing 32 bits",
       [](Bytes& b, const Layout& l) {
         const size_t section = l.sectionFor(b, get32(b, l.directories));
         put32(b, section + 12, 0xfffff000);
         put32(b, section + 8, 0x2000);
       },
       none, kFixtureVersion, "export directory"},
      {"resource root referring to itself",
       [](Bytes& b, const Layout& l) { put32(b, l.firstEntry(0) + 4, 0x80000000); }, fixture, kNoVersion},
      {"name directory referring to itself",
       [](Bytes& b, const Layout& l) {
         put32(b, l.firstEntry(l.nameDirectory(b)) + 4, 0x80000000 | l.nameDirectory(b));
       },
       fixture, kNoVersion},
      {"language directory referring to the root",
       [](Bytes& b, const Layout& l) { put32(b, l.firstEntry(l.languageDirectory(b)) + 4, 0x80000000); }, fixture,
       kNoVersion},
      {"root met again as a language directory",
       [](Bytes& b, const Layout& l) {
         // The root's first entry is a data entry, the version type comes
         // second and leads, through a name directory in the section's
         // padding, back to the root.
         const size_t section = l.sectionFor(b, get32(b, l.directories + 16));
         put32(b, section + 8, get32(b, section + 16));
         const uint32_t names = get32(b, section + 16) - 24;
         const auto data = uint32_t(l.dataEntry(b) - l.resourceRoot);
         std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(l.resourceRoot + names), 24, 0);
         put16(b, l.resourceRoot + names + 14, 1);
         put32(b, l.resourceRoot + names + 20, 0x80000000);
         put16(b, l.resourceRoot + 14, 2);
         put32(b, l.firstEntry(0), 3);
         put32(b, l.firstEntry(0) + 4, data);
         put32(b, l.firstEntry(0) + 8, 16);
         put32(b, l.firstEntry(0) + 12, 0x80000000 | names);
       },
       fixture, kNoVersion},
      {"resource directory past its section",
       [](Bytes& b, const Layout& l) { put32(b, l.firstEntry(0) + 4, 0x80000000 | 0x7ffffff0); }, fixture, kNoVersion},
      {"resource entry counts huge",
       [](Bytes& b, const Layout& l) {
         put16(b, l.resourceRoot + 14, 0xffff);
         put16(b, l.resourceRoot + 12, 0);
       },
       fixture, kFixtureVersion},
      {"resource type entry not a directory", [](Bytes& b, const Layout& l) { b[l.firstEntry(0) + 7] &= 0x7f; },
       fixture, kNoVersion},
      {"no version resource", [](Bytes& b, const Layout& l) { put32(b, l.firstEntry(0), 3); }, fixture, kNoVersion},
      {"version data unmapped", [](Bytes& b, const Layout& l) { put32(b, l.dataEntry(b), 0x7fff0000); }, fixture,
       kNoVersion},
      {"version data size huge", [](Bytes& b, const Layout& l) { put32(b, l.dataEntry(b) + 4, 0xffffffff); }, fixture,
       kFixtureVersion},
      {"version data too short", [](Bytes& b, const Layout& l) { put32(b, l.dataEntry(b) + 4, 40); }, fixture,
       kNoVersion},
      {"fixed file info signature wrong",
       [](Bytes& b, const Layout& l) {
         const size_t data = l.offsetOf(b, get32(b, l.dataEntry(b)));
         ASSERT_EQ(get32(b, data + 40), 0xfeef04bd);
         b[data + 40] ^= 1;
       },
       fixture, kNoVersion},
  };
  for (const std::string& dll : kDlls) {
    const Bytes sound = testing::readBytes(fixturePath(dll));
    const Layout layout(sound);
    for (const Corruption& c : cases) {
      SCOPED_TRACE(dll + ": " + c.name);
      Bytes bytes = sound;
      c.mutate(bytes, layout);
      const BinaryInfo info = read(bytes);
      EXPECT_EQ(entryNames(*info.exports), c.names);
      EXPECT_EQ(info.version, c.version);
      const QString problem = info.exports->problem();
      if (*c.problem == '\0')
        EXPECT_EQ(problem, QString());
      else
        EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
    }
  }
}

// A resource directory that claims more entries than its section holds is
// searched only as far as the section goes, even where the bytes just past
// it, in the file, hold a version entry that would lead to a sound version.
// The root's entries double as the rest of the tree, so that everything
// but that one entry is inside the section; with one entry more of section
// the same image has its version.
TEST(PeFile, AVersionEntryPastItsResourceSectionIsNotRead) {
  constexpr uint32_t kResources = 0x2000, kResourcesRaw = 0x600, kVersion = 0x3000, kVersionRaw = 0x800;
  const auto imageWithSection = [&](uint32_t resourceBytes) {
    testing::PeBuilder image;
    image.addSection({kResources, resourceBytes, kResourcesRaw, 0x200});
    image.addSection({kVersion, 0x200, kVersionRaw, 0x200});
    image.put32(testing::PeBuilder::kOptionalHeader + 128, kResources);  // the resource directory
    image.put32(testing::PeBuilder::kOptionalHeader + 132, 0x200);
    // Offsets from the section's start; each 8 bytes from 16 on are one of
    // the root's entries, an id and a target.
    const auto at = [&](uint32_t offset, uint32_t value) { image.put32(kResourcesRaw + offset, value); };
    at(12, 9u << 16);          // the root claims nine entries by id
    at(28, 1u << 16);          // 16: the name directory, one entry
    at(32, 1);                 // its entry, name 1 (the root's third)
    at(36, 0x80000000u | 40);  // leads to the language directory
    at(52, 1u << 16);          // 40: the language directory, one entry
    at(56, 0x409);             // its entry, language 0x409
    at(60, 64);                // leads to the data entry
    at(64, kVersion);          // 64: the data entry: address
    at(68, 0x100);             // and size
    at(80, 16);                // the ninth entry: the version type,
    at(84, 0x80000000u | 16);  // leading to the name directory
    // VS_VERSIONINFO: its length, the key from byte 6 on, the fixed file
    // info at 40 with the file version at 48.
    std::string info(0x100, '\0');
    const std::u16string key = u"VS_VERSION_INFO";
    for (size_t i = 0; i < key.size(); ++i) info[6 + 2 * i] = char(key[i]);
    image.put(kVersionRaw, info);
    image.put32(kVersionRaw, 0x100);
    image.put32(kVersionRaw + 40, 0xFEEF04BD);
    image.put32(kVersionRaw + 48, 1u << 16 | 2);
    image.put32(kVersionRaw + 52, 3u << 16 | 4);
    return image.bytes(kVersionRaw + 0x200);
  };
  EXPECT_EQ(read(imageWithSection(80)).version, kNoVersion);
  EXPECT_EQ(read(imageWithSection(88)).version, (std::array<QString, 4>{"1", "2", "3", "4"}));
}

// A count far beyond the table: Count stays within what the section holds,
// the real names come first, and every entry can be asked for its name.
TEST(PeFile, HugeNameCountIsCutToItsSection) {
  for (const std::string& dll : kDlls) {
    SCOPED_TRACE(dll);
    Bytes bytes = testing::readBytes(fixturePath(dll));
    const Layout layout(bytes);
    put32(bytes, layout.exportDirectory + 24, 0xffffffff);
    const size_t section = layout.sectionFor(bytes, get32(bytes, layout.exportDirectory + 32));
    const BinaryInfo info = read(bytes);
    EXPECT_LE(size_t(info.exports->Count()), get32(bytes, section + 16) / 4);
    const Names names = entryNames(*info.exports);
    ASSERT_GE(names.size(), kFixtureNames.size());
    EXPECT_EQ(Names(names.begin(), names.begin() + kFixtureNames.size()), all(kFixtureNames));
    EXPECT_EQ(info.version, kFixtureVersion);
  }
}

// A small image whose export directory, in the headers, names the given
// addresses; each section's bytes are its own letter up to a NUL at its
// end, so the first letter of a name tells which section its address was
// found in.
Bytes imageNaming(const std::vector<testing::PeSection>& sections, const std::vector<uint32_t>& addresses) {
  testing::PeBuilder image;
  for (size_t i = 0; i < sections.size(); ++i) {
    const testing::PeSection& s = sections[i];
    image.addSection(s);
    const uint32_t backed = s.virtualSize != 0 && s.virtualSize < s.rawSize ? s.virtualSize : s.rawSize;
    if (backed == 0) continue;
    std::string bytes(backed, char('a' + i));
    bytes.back() = '\0';
    image.put(s.rawOffset, bytes);
  }
  image.setExportDirectory(0x200, 0x100);
  image.putExportDirectory(0x200, uint32_t(addresses.size()), 0x240);
  for (size_t i = 0; i < addresses.size(); ++i) image.put32(0x240 + 4 * i, addresses[i]);
  return image.bytes();
}

Names firstLetters(const Names& names) {
  Names letters;
  for (const auto& name : names) letters.push_back(name ? std::optional(name->left(1)) : std::nullopt);
  return letters;
}

// An address belongs to the first section in table order that holds it,
// however the sections are ordered, nested or adjacent.
TEST(PeFile, AddressesMapIntoTheFirstSectionThatHoldsThem) {
  const std::optional<QString> a = QStringLiteral("a"), b = QStringLiteral("b"), unreadable;
  struct Case {
    const char* name;
    std::vector<testing::PeSection> sections;
    std::vector<uint32_t> addresses;
    Names expected;
  };
  // Raw data apart from where the address arithmetic of a neighbour would
  // land, so that a section wrongly chosen reads other bytes.
  const Case cases[] = {
      {"adjacent sections",
       {{0x1000, 0x1000, 0x400, 0x1000}, {0x2000, 0x1000, 0x3000, 0x1000}},
       {0x1000, 0x1ffe, 0x2000, 0x2001},
       {a, a, b, b}},
      {"adjacent sections listed in the other order",
       {{0x2000, 0x1000, 0x3000, 0x1000}, {0x1000, 0x1000, 0x400, 0x1000}},
       {0x1ffe, 0x2000},
       {b, a}},
      {"a later section inside an earlier one",
       {{0x1000, 0x3000, 0x400, 0x3000}, {0x2000, 0x1000, 0x4000, 0x1000}},
       {0x1ffe, 0x2000, 0x2800, 0x3000},
       {a, a, a, a}},
      {"an earlier section inside a later one",
       {{0x2000, 0x1000, 0x400, 0x1000}, {0x1000, 0x3000, 0x2000, 0x3000}},
       {0x1000, 0x1fff, 0x2000, 0x2ffe, 0x3000, 0x3ffe},
       {b, b, a, a, b, b}},
      {"overlapping sections",
       {{0x1000, 0x2000, 0x400, 0x2000}, {0x2000, 0x2000, 0x3000, 0x2000}},
       {0x2ffe, 0x3000, 0x3ffe},
       {a, b, b}},
      {"a gap between sections and past the last",
       {{0x1000, 0x800, 0x400, 0x800}, {0x2000, 0x800, 0x3000, 0x800}},
       {0x1800, 0x1fff, 0x2800, 0x7fff0000},
       {unreadable, unreadable, unreadable, unreadable}},
      {"a section of no raw data holds nothing",
       {{0x1000, 0x1000, 0x400, 0}, {0x1000, 0x1000, 0x3000, 0x1000}},
       {0x1000},
       {b}},
      {"raw data past the virtual size is padding",
       {{0x1000, 0x800, 0x400, 0x1000}, {0x1800, 0x800, 0x3000, 0x800}},
       {0x17fe, 0x1800},
       {a, b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BinaryInfo info = read(imageNaming(c.sections, c.addresses));
    EXPECT_EQ(firstLetters(entryNames(*info.exports)), c.expected);
  }
}

// The loader maps the headers at address 0, so a name pointer of 0 names
// the "MZ" the file starts with: first in the table or not, once or again.
TEST(PeFile, ANamePointerOfZeroNamesTheStartOfTheHeaders) {
  const std::optional<QString> m = QStringLiteral("M"), a = QStringLiteral("a");
  const struct {
    std::vector<uint32_t> addresses;
    Names expected;
  } cases[] = {
      {{0}, {m}},
      {{0, 0}, {m, m}},
      {{0, 0, 0x1000}, {m, m, a}},
      {{0x1000, 0}, {a, m}},
      {{0, 0x1000, 0, 0}, {m, a, m, m}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addresses.size());
    const BinaryInfo info = read(imageNaming({{0x1000, 0x1000, 0x400, 0x1000}}, c.addresses));
    const Names names = entryNames(*info.exports);
    EXPECT_EQ(firstLetters(names), c.expected);
    for (const auto& name : names) {
      if (name && name->startsWith(u'M')) {
        EXPECT_EQ(*name, QStringLiteral("MZ"));
      }
    }
  }
}

// The largest section table there can be, each section holding one name.
TEST(PeFile, EverySectionOfTheLargestTableIsFound) {
  constexpr uint32_t kSections = 0xffff;
  constexpr uint32_t kData = 0x300000;  // past the section table
  testing::PeBuilder image(kData);
  std::vector<uint32_t> addresses;
  std::string data;
  for (uint32_t i = 0; i < kSections; ++i) {
    const uint32_t address = 0x1000000 + i * 0x1000;
    image.addSection({address, 0x1000, kData + 8 * i, 8});
    data += QByteArray::number(i, 36).leftJustified(7, '_').toStdString() + '\0';
    addresses.push_back(address + 1);
  }
  image.put(kData, data);
  // In the headers, past the section table.
  constexpr uint32_t kDirectory = 0x2a0000;
  image.setExportDirectory(kDirectory, kSections * 4 + 0x40);
  image.putExportDirectory(kDirectory, kSections, kDirectory + 0x40);
  for (uint32_t i = 0; i < kSections; ++i) image.put32(kDirectory + 0x40 + 4 * i, addresses[i]);
  const BinaryInfo info = read(image.bytes());
  const std::vector<QString> names = readableNames(*info.exports);
  ASSERT_EQ(names.size(), kSections);
  for (uint32_t i = 0; i < kSections; i += 997)
    EXPECT_EQ(names[i], QString::fromLatin1(QByteArray::number(i, 36).leftJustified(7, '_').mid(1))) << i;
  EXPECT_EQ(names.back(), QString::fromLatin1(QByteArray::number(kSections - 1, 36).leftJustified(7, '_').mid(1)));
}

// A name pointer table that starts in the export directory ends with it,
// whatever count the directory claims and however far its section goes.
TEST(PeFile, NamePointersEndWithTheirExportDirectory) {
  testing::PeBuilder image;
  image.addSection({0x1000, 0x1000, 0x400, 0x1000});
  image.put(0x500, std::string("one\0two\0three\0", 14));
  image.setExportDirectory(0x1000, 0x40 + 3 * 4);
  image.putExportDirectory(0x400, 0xffffffff, 0x1040);
  for (uint32_t i = 0; i < 8; ++i) image.put32(0x440 + 4 * i, std::array<uint32_t, 3>{0x1100, 0x1104, 0x1108}[i % 3]);
  const BinaryInfo info = read(image.bytes());
  EXPECT_EQ(readableNames(*info.exports), std::vector<QString>({"one", "two", "three"}));
  EXPECT_TRUE(info.exports->problem().contains(QLatin1String("3 of the 4294967295")))
      << info.exports->problem().toStdString();
}

// A reader with a filter keeps the names it keeps, each time the file names
// them, and nothing else: no unreadable entries, no entry where it stopped,
// though problem() still says why it ended.
TEST(PeFile, AFilterKeepsOnlyItsNames) {
  struct StartsWithT final : ExportNameFilter {
    bool keeps(std::string_view name) const override { return name.starts_with('t'); }
  } filter;
  testing::PeBuilder image;
  image.addSection({0x1000, 0x1000, 0x400, 0x1000});
  image.put(0x500, std::string("one\0two\0three\0", 14));
  image.setExportDirectory(0x1000, 0x40 + 7 * 4);
  image.putExportDirectory(0x400, 7, 0x1040);
  const uint32_t pointers[] = {0x1100, 0x1104, 0x1104, 0x1104, 0x9000, 0x1108, 0x1100};
  for (uint32_t i = 0; i < 7; ++i) image.put32(0x440 + 4 * i, pointers[i]);
  const std::vector<unsigned char> bytes = image.bytes();
  MemorySource source(bytes);
  const BinaryInfo info = readPeFile(source, &filter);
  EXPECT_EQ(entryNames(*info.exports), Names({"two", "two", "two", "three"}));
  EXPECT_TRUE(info.exports->problem().contains(QLatin1String("lies outside the file")))
      << info.exports->problem().toStdString();
  EXPECT_EQ(info.version, kNoVersion);
}

// The error the last entry raises, and problem() with it.
void expectStoppedWith(const CExportList& list, int number, const char* text) {
  SCOPED_TRACE(text);
  ASSERT_GT(list.Count(), 0);
  try {
    (void)list.Item(list.Count())->Name();
    ADD_FAILURE() << "the last entry has a name";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), number);
    if (number != kInvalidFileFormat) {
      EXPECT_TRUE(e.description().contains(QLatin1String(text))) << e.description().toStdString();
    }
  }
  EXPECT_TRUE(list.problem().contains(QLatin1String(text))) << list.problem().toStdString();
}

// Names cost at most 128 MiB of text to read, however often the file names
// the same bytes: then the table ends with Error 6.
TEST(PeFile, NameTextHasACeiling) {
  const std::string mebibyteName(1 << 20, 'x');
  struct Case {
    const char* name;
    std::vector<uint32_t> pointers;
  };
  const Case cases[] = {
      {"one name again and again", std::vector<uint32_t>(200, 0x2000)},
      {"two names in turn",
       [] {
         std::vector<uint32_t> p;
         p.reserve(200);
         for (int i = 0; i < 200; ++i) p.push_back(i % 2 ? 0x2000 : 0x103000);
         return p;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PeBuilder image;
    image.addSection({0x1000, 0x300000, 0x1000, 0x300000});
    image.setExportDirectory(0x1000, 0x1000);
    image.putExportDirectory(0x1000, uint32_t(c.pointers.size()), 0x1040);
    for (size_t i = 0; i < c.pointers.size(); ++i) image.put32(0x1040 + 4 * i, c.pointers[i]);
    image.put(0x2000, mebibyteName + '\0');
    image.put(0x103000, mebibyteName + '\0');
    const BinaryInfo info = read(image.bytes());
    // 127 names and their terminators fit in 128 MiB, a 128th does not.
    ASSERT_EQ(info.exports->Count(), 128);
    EXPECT_EQ(info.exports->Item(127)->Name().size(), 1 << 20);
    expectStoppedWith(*info.exports, kOverflow, "only the first 127 are read");
  }
}

// A sparse file whose name pointer table holds more pointers than the
// ceiling: 16,777,216 names are read, and the entry after them raises
// Error 6 with the count the file claims.
TEST(PeFile, NamesPastTheCeilingAreNotRead) {
  constexpr uint64_t kSize = uint64_t{80} << 20;
  testing::PeBuilder image;
  image.addSection({0x1000, 0x5000000, 0x1000, 0x5000000});
  image.setExportDirectory(0x1000, 0xfffff000);
  image.putExportDirectory(0x1000, 0xffffffff, 0x1040);
  image.put(0x300, std::string("alpha\0beta\0", 11));
  image.put32(0x1040, 0x300);
  image.put32(0x1044, 0x306);
  // The other pointers are in the hole: address 0, the "MZ" of the headers.
  const int fd = memfd_create("ceiling", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(image.writeTo(fd, kSize));
  FdSource source(fd, kSize);
  const BinaryInfo info = readPeFile(source);
  close(fd);
  ASSERT_EQ(info.exports->Count(), 16'777'217);
  EXPECT_EQ(info.exports->Item(1)->Name(), QStringLiteral("alpha"));
  EXPECT_EQ(info.exports->Item(2)->Name(), QStringLiteral("beta"));
  EXPECT_EQ(info.exports->Item(3)->Name(), QStringLiteral("MZ"));
  EXPECT_EQ(info.exports->Item(16'777'216)->Name(), QStringLiteral("MZ"));
  expectStoppedWith(*info.exports, kOverflow, "4294967295 export names, more than the 16777216");
}

}  // namespace
}  // namespace ombrix
