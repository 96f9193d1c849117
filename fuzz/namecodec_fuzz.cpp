// SPDX-License-Identifier: MIT
// libFuzzer entry for the name codec: every byte string comes back from its
// text unchanged, so no two names share a text.
#include <ombrix/namecodec.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const QString text = ombrix::decodeName(bytes);
  const QByteArray back = ombrix::encodeName(text);
  if (std::string_view(back.constData(), static_cast<size_t>(back.size())) != bytes) std::abort();
  return 0;
}
