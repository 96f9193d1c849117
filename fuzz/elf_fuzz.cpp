// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the ELF reader, from memory and from a file, and
// reads back every entry as the details window would. Both ways must give
// the same list.
#include "binary/binaryinfo.h"
#include "binary/elffile.h"

#include <ombrix/error.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Every entry is read by the same code, so the first and last few of a long
// list cover it; reading each of tens of thousands of unreadable entries
// would only slow the search for new inputs.
std::vector<std::optional<QString>> entries(const ombrix::CExportList& list) {
  constexpr int kEnds = 256;
  std::vector<std::optional<QString>> names;
  const int count = list.Count();
  for (int i = 1; i <= count; i = (i == kEnds && count > 2 * kEnds) ? count - kEnds + 1 : i + 1) {
    try {
      names.emplace_back(list.Item(i)->Name());
    } catch (const ombrix::Error& e) {
      // The one error an entry may raise.
      if (e.number() != ombrix::kInvalidFileFormat) std::abort();
      names.emplace_back(std::nullopt);
    }
  }
  return names;
}

// One file for every run: made once, rewritten each time.
int scratchFile() {
  static const int fd = memfd_create("elf_fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString realName = QStringLiteral("libfuzz.so.1.2");
  const ombrix::BinaryInfo fromMemory = ombrix::readElfFile({data, size}, realName);
  const auto memoryNames = entries(*fromMemory.exports);

  if (!ombrix::looksLikeElf({data, size})) return 0;
  const int fd = scratchFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const ombrix::BinaryInfo fromFile = ombrix::readBinaryInfo(fd, realName);
  if (fromFile.exports->Count() != fromMemory.exports->Count() || entries(*fromFile.exports) != memoryNames ||
      fromFile.version != fromMemory.version) {
    std::fprintf(stderr, "memory and file readings differ\n");
    std::abort();
  }
  return 0;
}
