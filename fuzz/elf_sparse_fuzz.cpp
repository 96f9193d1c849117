// SPDX-License-Identifier: MIT
// libFuzzer entry for the ELF reader on files far larger than an input: see
// SparseInput for how an input describes one.
#include "binary/elffile.h"
#include "exportcheck.h"
#include "sparseinput.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::fuzz::SparseInput file(data, size);
  const ombrix::BinaryInfo info = ombrix::readElfFile(file, QStringLiteral("libfuzz.so.1.2"));
  ombrix::fuzz::checkExports(*info.exports);
  return 0;
}
