// SPDX-License-Identifier: MIT
// libFuzzer entry for the PE reader: every input is read as a whole file,
// and its names are read the way the details window reads them, up to the
// first unreadable one. (A raise costs far more than a read: going on past
// it would spend the run on thousands of raises in one input.)
#include "binary/pefile.h"

#include <ombrix/error.h>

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
      break;
    }
  }
  for (const QString& part : info.version) (void)part.size();
  return 0;
}
