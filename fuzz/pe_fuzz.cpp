// SPDX-License-Identifier: MIT
// libFuzzer entry for the PE reader: every input is read as a whole file.
#include "binary/pefile.h"
#include "exportcheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  (void)ombrix::looksLikePe(bytes);
  const ombrix::BinaryInfo info = ombrix::readPeFile(bytes);
  ombrix::fuzz::checkExports(*info.exports);
  ombrix::fuzz::checkFilters(*info.exports, [&](const ombrix::ExportNameFilter* filter) {
    ombrix::MemorySource source(bytes);
    return ombrix::readPeFile(source, filter).exports;
  });
  for (const QString& part : info.version) (void)part.size();
  return 0;
}
