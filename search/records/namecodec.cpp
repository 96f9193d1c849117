// SPDX-License-Identifier: MIT
#include <ombrix/namecodec.h>

namespace ombrix {
namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the
// bytes there are not one (overlong forms and surrogates are not well-formed).
size_t sequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const size_t left = s.size() - i;
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  const auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // UTF-16 surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

QString decodeName(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  if (i == bytes.size()) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));

  // Decoded here rather than by Qt's UTF-8 decoder, which drops a U+FEFF
  // at the start of what it is given: a name must keep every character.
  QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  auto* to = reinterpret_cast<char16_t*>(out.data());
  for (size_t k = 0; k < i; ++k) *to++ = static_cast<unsigned char>(bytes[k]);
  const auto b = [&](size_t k) { return char32_t(static_cast<unsigned char>(bytes[k])); };
  while (i < bytes.size()) {
    const char32_t c = b(i);
    switch (sequenceLength(bytes, i)) {
      case 1:
        *to++ = static_cast<char16_t>(c);
        i += 1;
        break;
      case 2:
        *to++ = static_cast<char16_t>((c & 0x1F) << 6 | (b(i + 1) & 0x3F));
        i += 2;
        break;
      case 3:
        *to++ = static_cast<char16_t>((c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F));
        i += 3;
        break;
      case 4: {
        const char32_t u = (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
        *to++ = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
        *to++ = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
        i += 4;
        break;
      }
      default:
        *to++ = static_cast<char16_t>(0xDC00 + c);
        i += 1;
        break;
    }
  }
  // Every sequence takes at least as many bytes as the characters it gives.
  out.truncate(static_cast<qsizetype>(to - reinterpret_cast<const char16_t*>(out.constData())));
  return out;
}

QByteArray encodeName(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c < 0x80) {
      out.append(static_cast<char>(c));
      continue;
    }
    if (c >= 0xDC80 && c <= 0xDCFF) {  // an escaped byte
      out.append(static_cast<char>(c - 0xDC00));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate that no decoded name holds
    }
    if (c < 0x800) {
      out.append(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out.append(static_cast<char>(0xE0 | (c >> 12)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out.append(static_cast<char>(0xF0 | (c >> 18)));
      out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.append(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace ombrix
