// SPDX-License-Identifier: MIT
// Name patterns of a search, such as "*.txt" or "*.c; *.h".
#pragma once

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// One or more wildcard patterns separated by ';', each trimmed of the spaces
// around it. '*' matches any run of characters (also none), '?' exactly one
// character; everything else matches itself, ignoring case by Unicode case
// folding. A name also matches when it matches in its canonical caseless
// form (see canonicalCaseless()), against the pattern's: then é matches
// whether either spells it precomposed or as e and a combining accent, and
// full case folding applies, so "strasse" matches "Straße" and "file"
// matches "ﬁle". "*.*" matches every name, with or without a dot. Immutable
// once made, so one instance may be shared between threads.
class NamePattern {
 public:
  // Raises Error 5 when any of the patterns is empty after trimming.
  explicit NamePattern(const QString& patterns);

  // name is a file name as the folder lists it: bytes, usually UTF-8. Bytes
  // that are not UTF-8 are matched as decodeName() shows them. Inline for
  // the commonest pattern, one "*.ext", which a walk asks about every name.
  bool matches(std::string_view name) const {
    if (m_matchAll) return true;
    if (m_soleSuffix) {
      const int verdict = suffixVerdict(m_globs.front(), name);
      if (verdict >= 0) return verdict != 0;
    }
    return matchesBytes(name);
  }

  // name as text.
  bool matchesText(const QString& name) const;

 private:
  struct Glob {
    std::u32string folded;     // simply case-folded code points; kStar / kAny for wildcards
    std::u32string canonical;  // the canonical caseless form, when it differs from folded
    std::string ascii;         // the canonical form in ASCII bytes, when asciiOnly
    bool asciiOnly = false;
    bool suffixOnly = false;  // "*" + literal text: a plain case-blind suffix test
    // A suffixOnly glob's text of up to eight bytes as the last bytes of a
    // word (see suffixVerdict), with the bits that fold a letter's case,
    // the bytes the text takes, and their high bits.
    uint64_t tailWord = 0;
    uint64_t tailFold = 0;
    uint64_t tailMask = 0;
    uint64_t tailHigh = 0;

    const std::u32string& caseless() const { return canonical.empty() ? folded : canonical; }
  };

  // For a suffixOnly glob: 1 or 0 when the name's last bytes decide (they
  // are ASCII, and so are the last characters of the folded name, whatever
  // comes before them: no composition ends in an ASCII character), else -1.
  static int suffixVerdict(const Glob& g, std::string_view name) {
    const size_t len = g.ascii.size() - 1;
    if (name.size() < len) return -1;
    if (g.tailMask != 0 && name.size() >= 8) {
      // All the name's last eight bytes at once: a letter's bit of case set,
      // and the other bytes past the text cleared.
      uint64_t word;
      std::memcpy(&word, name.data() + name.size() - 8, 8);
      if (((word | g.tailFold) & g.tailMask) == g.tailWord) return 1;
      return (word & g.tailHigh) != 0 ? -1 : 0;
    }
    const char* tail = name.data() + (name.size() - len);
    bool equal = true;
    for (size_t i = 0; i < len; ++i) {
      const auto c = static_cast<unsigned char>(tail[i]);
      if (c >= 0x80) return -1;
      const auto folded = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
      equal = equal && folded == g.ascii[i + 1];
    }
    return equal ? 1 : 0;
  }

  bool matchesBytes(std::string_view name) const;
  static void setTail(Glob& glob);

  std::vector<Glob> m_globs;
  bool m_matchAll = false;
  bool m_soleSuffix = false;  // one glob, suffixOnly
};

}  // namespace ombrix
