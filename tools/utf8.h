// SPDX-License-Identifier: MIT
// Well-formed UTF-8, as the library decodes names, and the characters that
// steer a terminal.
#pragma once

#include <cstddef>
#include <string_view>

namespace ombrix::cli::utf8 {

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at bytes[at], with the character it encodes in c; 0 when none
// starts there (a stray continuation byte, a sequence cut short, an
// overlong form, an encoded surrogate, a code point above U+10FFFF).
inline size_t sequenceAt(std::string_view bytes, size_t at, char32_t& c) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (bytes.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  char32_t code = lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  c = code;
  return length;
}

// Control characters (C0, DEL, C1), which a terminal acts on, and the
// bidirectional overrides and isolates, which reorder what follows them
// on the screen.
constexpr bool steersTerminal(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace ombrix::cli::utf8
