// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the ELF reader, from memory and from a file, and
// reads back the entries as the details window would. Both ways must give
// the same list.
#include "binary/binaryinfo.h"
#include "binary/elffile.h"
#include "exportcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One file for every run: made once, rewritten each time.
int scratchFile() {
  static const int fd = memfd_create("elf_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString realName = QStringLiteral("libfuzz.so.1.2");
  const ombrix::BinaryInfo fromMemory = ombrix::readElfFile({data, size}, realName);
  const auto memoryNames = ombrix::fuzz::checkExports(*fromMemory.exports);
  ombrix::fuzz::checkFilters(*fromMemory.exports, [&](const ombrix::ExportNameFilter* filter) {
    ombrix::MemorySource source({data, size});
    return ombrix::readElfFile(source, realName, filter).exports;
  });

  if (!ombrix::looksLikeElf({data, size})) return 0;
  const int fd = scratchFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const ombrix::BinaryInfo fromFile = ombrix::readBinaryInfo(fd, realName);
  if (fromFile.exports->Count() != fromMemory.exports->Count() ||
      ombrix::fuzz::checkExports(*fromFile.exports) != memoryNames ||
      fromFile.exports->problem() != fromMemory.exports->problem() || fromFile.version != fromMemory.version) {
    std::fprintf(stderr, "memory and file readings differ\n");
    std::abort();
  }
  return 0;
}
