// Feeds arbitrary bytes to the ELF reader and reads back every entry, as the
// details window would.
#include "elffile.h"
#include "error.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ombrix::BinaryInfo info = ombrix::readElfFile({data, size}, QStringLiteral("libfuzz.so.1.2"));
  const ombrix::CExportList& list = *info.exports;
  for (int i = 1; i <= list.Count(); ++i) {
    try {
      (void)list.Item(i)->Name();
    } catch (const ombrix::Error& e) {
      // The one error an entry may raise.
      if (e.number() != ombrix::kInvalidFileFormat)
        std::abort();
    }
  }
  return 0;
}
