// SPDX-License-Identifier: MIT
#include "binary/binaryinfo.h"

#include "binary/elffile.h"
#include "binary/pefile.h"

#include <cerrno>
#include <cstdint>
#include <elf.h>
#include <optional>
#include <span>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

// Only the pages the reader touches are ever read: for a large image that is
// its headers and tables, a small part of the file.
class ReadOnlyMapping {
 public:
  ReadOnlyMapping(int fd, size_t size) : m_size(size) {
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    m_address = address == MAP_FAILED ? nullptr : address;
  }
  ~ReadOnlyMapping() {
    if (m_address != nullptr) munmap(m_address, m_size);
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

  bool isValid() const { return m_address != nullptr; }
  std::span<const unsigned char> bytes() const { return {static_cast<const unsigned char*>(m_address), m_size}; }

 private:
  void* m_address = nullptr;
  size_t m_size;
};

constexpr size_t kLargestCopiedFile = size_t{64} << 20;

}  // namespace

BinaryInfo readBinaryInfo(int fd, const QString& realName) {
  BinaryInfo none{CExportList::empty(), {}};
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return none;
  // Where the address space cannot take the whole file, nothing of it is read.
  if (static_cast<std::uintmax_t>(status.st_size) > SIZE_MAX) return none;
  unsigned char magic[SELFMAG];
  const ssize_t got = pread(fd, magic, sizeof magic, 0);
  if (got == static_cast<ssize_t>(sizeof magic) && looksLikeElf(magic)) return readElfFile(fd, realName);
  // Every PE image starts with "MZ"; nothing else is worth reading whole.
  if (got < 2 || magic[0] != 'M' || magic[1] != 'Z') return none;
  const auto size = static_cast<size_t>(status.st_size);
  // A mapped file that someone cuts short while it is read would kill the
  // process with SIGBUS, so files of ordinary size are copied in instead;
  // only very large ones are mapped.
  std::vector<unsigned char> copy;
  std::optional<ReadOnlyMapping> mapping;
  std::span<const unsigned char> data;
  if (size <= kLargestCopiedFile) {
    copy.resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(fd, copy.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    data = std::span<const unsigned char>(copy.data(), done);
  } else {
    mapping.emplace(fd, size);
    if (!mapping->isValid()) return none;
    data = mapping->bytes();
  }
  return looksLikePe(data) ? readPeFile(data) : none;
}

}  // namespace ombrix
