// SPDX-License-Identifier: MIT
#include "binary/binaryinfo.h"

#include "binarytesting.h"

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix {
namespace {

using testing::fixturePath;
using testing::readableNames;
using testing::readBytes;

const std::array<QString, 4> kNoVersion{};

struct Fd {
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

std::vector<QString> fixtureNames() {
  const Fd file(open(fixturePath("libombrixfixture.so.1.2.3").c_str(), O_RDONLY | O_CLOEXEC));
  return readableNames(*readBinaryInfo(file.fd, QStringLiteral("libombrixfixture.so.1.2.3")).exports);
}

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
         writeFile(path,
                   "\x7f"
                   "ELF");
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"ELF header of zeros",
       [](const QString& path) {
         writeFile(path, std::string("\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                             std::string(57, '\0'));
         return ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
       }},
      {"folder",
       [](const QString& path) {
         mkdir(path.toLocal8Bit().constData(), 0755);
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
    const Fd file(c.open(dir.filePath(QStringLiteral("libz.so.1.2.13.%1").arg(n++))));
    if (std::string(c.name) != "closed descriptor") {
      ASSERT_GE(file.fd, 0);
    }
    const BinaryInfo info = readBinaryInfo(file.fd, QStringLiteral("libz.so.1.2.13"));
    ASSERT_NE(info.exports, nullptr);
    EXPECT_EQ(info.exports->Count(), 0);
    EXPECT_EQ(info.version, kNoVersion);
  }
}

// A library that is only a link away reads as the file it links to; the
// version comes from the name the caller resolved.
TEST(BinaryInfo, ReadsThroughTheLinkAndTakesTheVersionFromTheRealName) {
  const std::vector<QString> names = fixtureNames();
  ASSERT_FALSE(names.empty());
  const Fd link(open(fixturePath("libombrixfixture.so.1").c_str(), O_RDONLY | O_CLOEXEC));
  const BinaryInfo info = readBinaryInfo(link.fd, QStringLiteral("libombrixfixture.so.1.2.3"));
  EXPECT_EQ(readableNames(*info.exports), names);
  const std::array<QString, 4> version{"1", "2", "3", "0"};
  EXPECT_EQ(info.version, version);
}

// Copies fixture into dir under name, followed by a hole up to size bytes.
// Returns the open copy, or -1 with errno set.
int paddedCopy(const QTemporaryDir& dir, const std::string& fixture, const QString& name, off_t size) {
  const std::vector<unsigned char> image = readBytes(fixturePath(fixture));
  const QString path = dir.filePath(name);
  writeFile(path, std::string(image.begin(), image.end()));
  const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, std::max(size, off_t(image.size()))) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Beyond 4 GiB, offsets and sizes no longer fit 32 bits, and DLLs of
// ordinary size are copied in while very large ones are mapped: every road
// gives the names and version of the file without its hole.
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
    const BinaryInfo expected = readBinaryInfo(original.fd, QString::fromLatin1(c.fixture));
    ASSERT_GT(expected.exports->Count(), 0);
    const Fd file(paddedCopy(dir, c.fixture, QString::fromLatin1(c.name), c.size));
    if (file.fd < 0 && errno == EFBIG) GTEST_SKIP() << "no sparse file of this size here";
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    const BinaryInfo info = readBinaryInfo(file.fd, QString::fromLatin1(c.name));
    EXPECT_EQ(readableNames(*info.exports), readableNames(*expected.exports));
    EXPECT_EQ(info.version, c.version);
  }
}

}  // namespace
}  // namespace ombrix
