// SPDX-License-Identifier: MIT
#include "binary/binaryinfo.h"

#include "binary/filesource.h"
#include "binarytesting.h"
#include "pebuilder.h"

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {
namespace {

using testing::fixturePath;
using testing::readableNames;
using testing::readBytes;

// Feeds readBinaryInfo files that are no binaries, links, padded copies, unreadable files, files
// that fail midway and sparse files with huge claims, and checks the exports, the version and the
// problem text it returns. The tests put their files in a temporary folder, open them and compare
// the result with a reading of the unaltered image or with names written in the test. Descriptors
// are held by Fd, paddedCopy makes the larger copies, and FailingSource sits between the reader
// and a file to make reads fail after a chosen number. An info without a version compares equal to
// these four default strings.
const std::array<QString, 4> kNoVersion{};

// Closes its descriptor at the end of the scope, also when an ASSERT leaves the test early. Keep
// one Fd for each descriptor: a copy would close the same number twice.
struct Fd {
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    // A failed open leaves -1 here, and one case passes it on purpose.
    if (fd >= 0) close(fd);
  }
  int fd;
};

// Reads the native fixture through readBinaryInfo itself, so tests that use this list compare one
// reading with another. readableNames records a failure for an entry that has no name.
std::vector<QString> fixtureNames() {
  const Fd file(open(fixturePath("libombrixfixture.so.1.2.3").c_str(), O_RDONLY | O_CLOEXEC));
  return readableNames(*readBinaryInfo(file.fd, QStringLiteral("libombrixfixture.so.1.2.3")).exports);
}

// An ASSERT here returns from this helper only: the failure is recorded, but the caller runs on.
// An existing file is truncated, which lets paddedCopy write the same name again and again.
void writeFile(const QString& path, const std::string& bytes) {
  const Fd file(open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_GE(file.fd, 0);
  ASSERT_EQ(write(file.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Files that are no binary at all, or not regular files: nothing to read,
// whatever their name promises.
TEST(BinaryInfo, OtherFilesHaveNoExportsAndNoVersion) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* name;
    // Makes the file at the given path and returns a descriptor that the loop then owns.
    std::function<int(const QString&)> open;
  } cases[] = {
      {"empty file",
       [](const QString& path) {
         writeFile(path, "");
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"text file",
       [](const QString& path) {
         writeFile(path, "libz.so.1.2.13 is a library\n");
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"ELF magic only",
       [](const QString& path) {
         // Four bytes and no more: the magic matches, but the rest of the header is absent. The
         // literal is split because E is a hex digit and would otherwise become part of the \x7f
         // escape.
         writeFile(path,
                   "\x7f"
                   "ELF");
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"ELF header of zeros",
       [](const QString& path) {
         // Seven bytes that declare a 64-bit little-endian ELF file and 57 zeros make 64, the full
         // size of that header. The length is given explicitly, and every field after the first
         // seven bytes is zero, so there is no section table to follow.
         writeFile(path, std::string("\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                             std::string(57, '\0'));
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"folder",
       [](const QString& path) {
         mkdir(path.toLocal8Bit().constData(), 0755);
         // Opening a folder for reading succeeds, so the reader gets a valid descriptor whose
         // reads fail.
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       }},
      // Opened without blocking; reading it would wait for a writer forever.
      {"FIFO",
       [](const QString& path) {
         mkfifo(path.toLocal8Bit().constData(), 0644);
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       }},
      {"character device", [](const QString&) { return ::open("/dev/zero", O_RDONLY | O_CLOEXEC); }},
      {"closed descriptor", [](const QString&) { return -1; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number gives each case a path of its own, since mkdir and mkfifo fail on a name that
    // exists.
    const Fd file(c.open(dir.filePath(QStringLiteral("libz.so.1.2.13.%1").arg(n++))));
    // Only this case means to pass -1. Any other failed open must stop the test, as it would give
    // the same empty result and hide that the file was not tried.
    if (std::string(c.name) != "closed descriptor") {
      ASSERT_GE(file.fd, 0);
    }
    const BinaryInfo info = readBinaryInfo(file.fd, QStringLiteral("libz.so.1.2.13"));
    // There is a list even when nothing was read, so callers can ask for its count without a null
    // check.
    ASSERT_NE(info.exports, nullptr);
    EXPECT_EQ(info.exports->Count(), 0);
    EXPECT_EQ(info.version, kNoVersion);
  }
}

// A library that is only a link away reads as the file it links to; the
// version comes from the name the caller resolved.
TEST(BinaryInfo, ReadsThroughTheLinkAndTakesTheVersionFromTheRealName) {
  const std::vector<QString> names = fixtureNames();
  // Two empty lists would compare equal below and prove nothing.
  ASSERT_FALSE(names.empty());
  const Fd link(open(fixturePath("libombrixfixture.so.1").c_str(), O_RDONLY | O_CLOEXEC));
  // The link's own name would give 1.0.0.0. The name passed here gives 1, 2 and 3, and the part it
  // lacks becomes 0.
  const BinaryInfo info = readBinaryInfo(link.fd, QStringLiteral("libombrixfixture.so.1.2.3"));
  EXPECT_EQ(readableNames(*info.exports), names);
  const std::array<QString, 4> version{"1", "2", "3", "0"};
  EXPECT_EQ(info.version, version);
}

// Writes image into dir under name, followed by a hole up to size bytes.
// Returns the open copy, or -1 with errno set.
int paddedCopy(const QTemporaryDir& dir, const std::vector<unsigned char>& image, const QString& name, off_t size) {
  const QString path = dir.filePath(name);
  writeFile(path, std::string(image.begin(), image.end()));
  // Opened for writing too, because ftruncate needs that, both here and when FailingSource cuts
  // the copy later.
  const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  // The larger of the two sizes is used, so that a size of 0 means no hole instead of emptying the
  // file.
  if (fd >= 0 && ftruncate(fd, std::max(size, off_t(image.size()))) != 0) {
    // close may change errno, and callers look for EFBIG in it.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Beyond 4 GiB, offsets and sizes no longer fit 32 bits; a large DLL is
// read only where its tables are: every size gives the names and version of
// the file without its hole.
TEST(BinaryInfo, FilesReadTheSameWhateverTheirSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* fixture;
    const char* name;
    off_t size;
    std::array<QString, 4> version;
  } cases[] = {
      {"libombrixfixture.so.1.2.3", "libhuge.so.4", (off_t{4} << 30) + 4096, {"4", "0", "0", "0"}},
      {"ombrixfixture64.dll", "small.dll", 0, {"4", "3", "2", "1"}},
      {"ombrixfixture64.dll", "large.dll", off_t{80} << 20, {"4", "3", "2", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fd original(open(fixturePath(c.fixture).c_str(), O_RDONLY | O_CLOEXEC));
    // Read under the fixture's own name, so only its exports serve as the reference; the version
    // is compared with the table.
    const BinaryInfo expected = readBinaryInfo(original.fd, QString::fromLatin1(c.fixture));
    ASSERT_GT(expected.exports->Count(), 0);
    const Fd file(paddedCopy(dir, readBytes(fixturePath(c.fixture)), QString::fromLatin1(c.name), c.size));
    // A file system with a lower size limit reports EFBIG. Skipping leaves the test at once, so
    // the cases after this one are not run either.
    if (file.fd < 0 && errno == EFBIG) GTEST_SKIP() << "no sparse file of this size here";
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    const BinaryInfo info = readBinaryInfo(file.fd, QString::fromLatin1(c.name));
    EXPECT_EQ(readableNames(*info.exports), readableNames(*expected.exports));
    EXPECT_EQ(info.version, c.version);
  }
}

// A file of the system that cannot be read at all: a descriptor open for
// writing only, as a stand-in for any read error.
TEST(BinaryInfo, AFileThatCannotBeReadSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<unsigned char> image = readBytes(fixturePath("ombrixfixture64.dll"));
  const QString path = dir.filePath(QStringLiteral("writeonly.dll"));
  writeFile(path, std::string(image.begin(), image.end()));
  // The open succeeds and each read then fails with EBADF. Unlike removed read permission, this
  // also stops a test run by root.
  const Fd file(open(path.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(file.fd, 0);
  const BinaryInfo info = readBinaryInfo(file.fd, QStringLiteral("writeonly.dll"));
  EXPECT_EQ(info.exports->Count(), 0);
  // The whole text must be the system's message, with nothing added.
  EXPECT_EQ(info.exports->problem(), QString::fromLocal8Bit(std::strerror(EBADF)));
  EXPECT_EQ(info.version, kNoVersion);
}

// A file whose reads start failing after a number of them: someone cuts it
// short (to `cutTo` bytes) or the device fails (EIO).
class FailingSource final : public FileSource {
 public:
  // The descriptor is not closed here and has to stay open while the source is used. With cutTo
  // set it must also be open for writing.
  FailingSource(int fd, uint64_t size, int readsBefore, std::optional<off_t> cutTo)
      : m_file(fd, size), m_fd(fd), m_readsBefore(readsBefore), m_cutTo(cutTo) {}
  uint64_t size() const override { return m_file.size(); }
  ReadResult readAt(void* buffer, size_t length, uint64_t offset) override {
    // The count is compared before it is raised: with readsBefore 2 the first two reads pass and
    // the third fails. It keeps rising, so later reads are affected as well.
    if (m_reads++ >= m_readsBefore) {
      if (!m_cutTo) return ReadResult{0, EIO};
      // Cuts the real file and then reads on from it, so the reader meets a genuine short read.
      // Repeating the cut at later reads changes nothing.
      if (ftruncate(m_fd, *m_cutTo) != 0) return ReadResult{0, errno};
    }
    return m_file.readAt(buffer, length, offset);
  }
  // A total no greater than readsBefore means that the failure was never reached.
  int reads() const { return m_reads; }

 private:
  FdSource m_file;
  int m_fd;
  int m_readsBefore;
  std::optional<off_t> m_cutTo;
  int m_reads = 0;
};

// Whenever the file stops giving what it held, the names read before stay,
// the entry after them raises the error, and problem() says why; never a
// signal, whatever the size of the file.
TEST(BinaryInfo, AFileCutShortOrFailingWhileReadEndsItsList) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Names 64 KiB apart, so that each is read on its own.
  testing::PeBuilder spread;
  spread.addSection({0x1000, 0x100000, 0x1000, 0x100000});
  spread.setExportDirectory(0x1000, 0x1000);
  spread.putExportDirectory(0x1000, 8, 0x1040);
  for (uint32_t i = 1; i <= 8; ++i) {
    // The pointers are 4 bytes apart and the names 0x10000: the first, at 0x1040, points to
    // 0x11000, the eighth, at 0x105c, to 0x81000.
    spread.put32(0x1040 + 4 * (i - 1), 0x1000 + 0x10000 * i);
    spread.put(0x1000 + 0x10000 * i, "name" + std::to_string(i) + '\0');
  }
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    off_t size;           // with a hole after the image, 0 for none
    // For spread.dll a failure can strike at each of eight names. The first leaves no name before
    // the error, the other seven do. A 0 says that no point of failure leaves a name before the
    // raising entry.
    int stopsAfterNames;  // reads after which at least one name is kept
  } files[] = {
      {"libombrixfixture.so.1.2.3", readBytes(fixturePath("libombrixfixture.so.1.2.3")), 0, 0},
      {"ombrixfixture64.dll", readBytes(fixturePath("ombrixfixture64.dll")), 0, 0},
      {"ombrixfixture32.dll", readBytes(fixturePath("ombrixfixture32.dll")), 0, 0},
      {"ombrixfixture64.dll", readBytes(fixturePath("ombrixfixture64.dll")), off_t{80} << 20, 0},
      {"spread.dll", spread.bytes(), 0, 7},
  };
  for (const auto& f : files) {
    MemorySource whole(f.bytes);
    const BinaryInfo sound = readBinaryInfo(whole, QString::fromLatin1(f.name));
    const std::vector<QString> names = readableNames(*sound.exports);
    ASSERT_FALSE(names.empty());
    const struct {
      const char* name;
      std::optional<off_t> cutTo;
      int number;
      QString problem;
    } failures[] = {
        {"cut to nothing", 0, kInvalidFileFormat, QStringLiteral("cut short")},
        {"cut to its headers", 0x200, kInvalidFileFormat, QStringLiteral("cut short")},
        {"an I/O error", std::nullopt, kDeviceIOError, QString::fromLocal8Bit(std::strerror(EIO))},
    };
    for (const auto& failure : failures) {
      int stopsAfterNames = 0;
      // There is no end condition: the failure moves back by one read each round until a run
      // finishes without reaching it. If a full reading takes three reads, rounds 0 to 2 fail and
      // round 3 leaves the loop.
      for (int readsBefore = 0;; ++readsBefore) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.size) + ", " + failure.name + " after " +
                     std::to_string(readsBefore) + " reads");
        // A fresh copy each round, since the cut shortens the file itself.
        const Fd file(paddedCopy(dir, f.bytes, QStringLiteral("copy"), f.size));
        ASSERT_GE(file.fd, 0);
        struct stat status;
        ASSERT_EQ(fstat(file.fd, &status), 0);
        FailingSource source(file.fd, uint64_t(status.st_size), readsBefore, failure.cutTo);
        const BinaryInfo info = readBinaryInfo(source, QString::fromLatin1(f.name));
        const CExportList& list = *info.exports;
        const bool whole = source.reads() <= readsBefore;
        // Beyond the sound names there may be one entry, the one that raises.
        ASSERT_LE(list.Count(), int(names.size()) + (whole ? 0 : 1));
        for (int i = 1; i <= list.Count(); ++i) {
          try {
            EXPECT_EQ(list.Item(i)->Name(), names[size_t(i) - 1]) << "entry " << i;
          } catch (const Error& e) {
            EXPECT_EQ(i, list.Count()) << "entry " << i << " raises " << e.what();
            EXPECT_EQ(e.number(), failure.number);
            // Counted only when names come before the error, for the comparison after the loop.
            if (i > 1) ++stopsAfterNames;
          }
        }
        if (whole) {
          EXPECT_EQ(list.problem(), QString());
          EXPECT_EQ(list.Count(), int(names.size()));
          EXPECT_EQ(info.version, sound.version);
          break;
        }
        EXPECT_TRUE(list.problem().contains(failure.problem)) << list.problem().toStdString();
        // The version is all there or absent, with no mixture of parts read and parts lost.
        EXPECT_TRUE(info.version == sound.version || info.version == kNoVersion);
      }
      EXPECT_EQ(stopsAfterNames, f.stopsAfterNames) << f.name << ", " << failure.name;
    }
  }
}

// On Linux ru_maxrss is the peak in KiB over the life of the process. It does not fall when memory
// is freed, so a difference shows only growth beyond every earlier peak.
long maxResidentKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Returns 128 bytes, a 64-byte ELF header and one section header. e_shnum stays 0, and the caller
// has to enlarge the file until the claimed table fits.
std::string elfWithSections(uint64_t sections) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shoff = sizeof header;
  // Too many for the header: the count is in the first section header.
  Elf64_Shdr first{};
  first.sh_size = sections;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&first), sizeof first);
  return bytes;
}

// Files that claim far more than they hold, as sparse files do: each is read
// in bounded memory, to what it holds or to the ceiling.
TEST(BinaryInfo, SparseFilesClaimingHugeTablesCostLittle) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<unsigned char> elf = readBytes(fixturePath("libombrixfixture.so.1.2.3"));
  const std::vector<QString> elfNames = fixtureNames();
  struct Case {
    const char* name;
    // Fills the empty file and returns false on failure, with errno telling why.
    std::function<bool(int fd)> write;
    std::vector<QString> names;  // the entries that come first
    int count;                   // of entries in all; -1: more than the names
    const char* problem;
  };
  const Case cases[] = {
      {"DLL of 256 MiB claiming 2^32-1 names",
       [](int fd) {
         testing::PeBuilder image;
         image.addSection({0x1000, 0x10000000, 0x1000, 0x10000000});
         // 0x40 bytes up to the name pointers and three pointers of 4 bytes make 0x4c, so the
         // directory ends after the third pointer whatever count it claims.
         image.setExportDirectory(0x1000, 0x40 + 3 * 4);
         image.putExportDirectory(0x1000, 0xffffffff, 0x1040);
         image.put32(0x1040, 0x1100);
         image.put32(0x1044, 0x1104);
         image.put32(0x1048, 0x1108);
         // The length is needed because the literal holds NULs: 4, 4 and 6 bytes, which puts the
         // names at 0x1100, 0x1104 and 0x1108.
         image.put(0x1100, std::string("one\0two\0three\0", 14));
         return image.writeTo(fd, uint64_t{256} << 20);
       },
       {"one", "two", "three"},
       3,
       "3 of the 4294967295"},
      {"ELF of 3 GiB whose dynamic symbols run to its end",
       [&elf](int fd) {
         std::vector<unsigned char> bytes = elf;
         Elf64_Ehdr header;
         std::memcpy(&header, bytes.data(), sizeof header);
         for (int i = 0; i < header.e_shnum; ++i) {
           Elf64_Shdr s;
           const size_t at = header.e_shoff + i * sizeof s;
           std::memcpy(&s, bytes.data() + at, sizeof s);
           if (s.sh_type != SHT_DYNSYM) continue;
           // Rounded down to whole symbols of 24 bytes. Up to 3 GiB that is about 134 million of
           // them, far above the ceiling.
           s.sh_size = ((uint64_t{3} << 30) - s.sh_offset) / sizeof(Elf64_Sym) * sizeof(Elf64_Sym);
           std::memcpy(bytes.data() + at, &s, sizeof s);
         }
         return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ftruncate(fd, off_t{3} << 30) == 0;
       },
       elfNames, -1, "dynamic symbols, more than the 16777216"},
      {"ELF claiming 20 million sections",
       [](int fd) {
         const std::string bytes = elfWithSections(20'000'000);
         return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                ftruncate(fd, off_t(sizeof(Elf64_Ehdr) + 20'000'000 * sizeof(Elf64_Shdr))) == 0;
       },
       {},
       1,
       "20000000 sections, more than the 16777216"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("crafted%1").arg(n++));
    const Fd file(open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_GE(file.fd, 0);
    if (!c.write(file.fd) && errno == EFBIG) GTEST_SKIP() << "no sparse file of this size here";
    // Taken after the file is written, so that building the image does not count.
    const long before = maxResidentKiB();
    const BinaryInfo info = readBinaryInfo(file.fd, QStringLiteral("crafted"));
    // The limit is 128 MiB. The 16777216 symbols up to the ceiling take 384 MiB, so a reader that
    // held them all at once would exceed it.
    EXPECT_LT(maxResidentKiB() - before, 128 * 1024) << "KiB more at the peak";
    if (c.count >= 0) {
      ASSERT_EQ(info.exports->Count(), c.count);
    } else {
      // The enlarged table also covers the bytes of whatever follows the real symbols, some of
      // which may look like exports, so the exact count is left open.
      ASSERT_GT(info.exports->Count(), int(c.names.size()));
    }
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(info.exports->Item(int(i) + 1)->Name(), c.names[i]);
    EXPECT_TRUE(info.exports->problem().contains(QLatin1String(c.problem))) << info.exports->problem().toStdString();
  }
}

}  // namespace
}  // namespace ombrix
