// SPDX-License-Identifier: MIT
// libFuzzer entry for the PE reader on files far larger than an input: see
// SparseInput for how an input describes one.
#include "binary/pefile.h"
#include "exportcheck.h"
#include "sparseinput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::fuzz::SparseInput file(data, size);
  const ombrix::BinaryInfo info = ombrix::readPeFile(file);
  ombrix::fuzz::checkExports(*info.exports);
  for (const QString& part : info.version) (void)part.size();
  return 0;
}
