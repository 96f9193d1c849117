// SPDX-License-Identifier: MIT
#include "json.h"

#include "utf8.h"

#include <ombrix/namecodec.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ombrix::cli {
namespace {

// The bytes that go out as they are; all the others need a look.
constexpr std::array<bool, 256> plainBytes() {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7f; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}
constexpr std::array<bool, 256> kPlain = plainBytes();

// The length of the run of plain bytes at the start of bytes. Names are
// mostly plain ASCII: eight bytes are looked at at once, a word with none
// below 0x20, none from 0x7f up, no quote and no backslash being plain.
size_t plainRun(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  const auto zeroIn = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + i, 8);
    const uint64_t special = (v & kHighs) | ((v - 0x20 * kOnes) & ~v & kHighs) | zeroIn(v ^ ('"' * kOnes)) |
                             zeroIn(v ^ ('\\' * kOnes)) | zeroIn(v ^ (0x7f * kOnes));
    if (special != 0) break;
  }
  while (i < bytes.size() && kPlain[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

void appendEscape(std::string& out, unsigned unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", unit);
  out += escape;
}

void appendAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: appendEscape(out, c);
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
  out += '"';
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const size_t run = i + plainRun(bytes.substr(i));
    out.append(bytes.substr(i, run - i));
    if (run == n) break;
    i = run;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      appendAscii(out, byte);
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t length = utf8::sequenceAt(bytes, i, c);
    if (length == 0) {
      appendEscape(out, 0xdc00 + byte);
      ++i;
      continue;
    }
    // Those that steer a terminal are all in the Basic Multilingual Plane.
    if (utf8::steersTerminal(c))
      appendEscape(out, static_cast<unsigned>(c));
    else
      out.append(bytes.substr(i, length));
    i += length;
  }
  out += '"';
}

void appendJsonString(std::string& out, const QString& text) {
  const QByteArray bytes = encodeName(text);
  appendJsonString(out, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace ombrix::cli
