// libFuzzer entry for the PE reader: every input is read as a whole file,
// and every name it yields is read, the way the details window does.
#include "error.h"
#include "pefile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  (void)ombrix::looksLikePe(bytes);
  const ombrix::BinaryInfo info = ombrix::readPeFile(bytes);
  const int count = info.exports->Count();
  for (int i = 1; i <= count; ++i) {
    try {
      (void)info.exports->Item(i)->Name();
    } catch (const ombrix::Error& e) {
      // Only an unreadable name may raise, and only this error.
      if (e.number() != ombrix::kInvalidFileFormat) __builtin_trap();
    }
  }
  for (const QString& part : info.version) (void)part.size();
  return 0;
}
