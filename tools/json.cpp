// SPDX-License-Identifier: MIT
#include "json.h"

#include "utf8.h"

#include <ombrix/namecodec.h>

#include <array>

namespace ombrix::cli {
namespace {

// The bytes that go out as they are; all the others need a look.
constexpr std::array<bool, 256> plainBytes() {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7f; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}
constexpr std::array<bool, 256> kPlain = plainBytes();

void appendEscape(std::string& out, unsigned unit) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[] = {
      '\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf], kHex[unit & 0xf]};
  out.append(escape, sizeof escape);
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
    size_t run = i;
    while (run < n && kPlain[static_cast<unsigned char>(bytes[run])]) ++run;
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
