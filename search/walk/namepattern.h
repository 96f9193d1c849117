// SPDX-License-Identifier: MIT
// Name patterns of a search, such as "*.txt" or "*.c; *.h".
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// One or more wildcard patterns separated by ';', each trimmed of the spaces
// around it. '*' matches any run of characters (also none), '?' exactly one
// character; everything else matches itself, ignoring case by Unicode case
// folding. "*.*" matches every name, with or without a dot. Immutable once
// made, so one instance may be shared between threads.
class NamePattern {
 public:
  // Raises Error 5 when any of the patterns is empty after trimming.
  explicit NamePattern(const QString& patterns);

  // name is a file name as the folder lists it: bytes, usually UTF-8. Bytes
  // that are not UTF-8 are matched as decodeName() shows them.
  bool matches(std::string_view name) const;

  // name as text.
  bool matchesText(const QString& name) const;

 private:
  struct Glob {
    std::u32string folded;  // case-folded code points; kStar / kAny for wildcards
    std::string ascii;      // the same in ASCII bytes, when asciiOnly
    bool asciiOnly = false;
    bool suffixOnly = false;  // "*" + literal text: a plain case-blind suffix test
  };

  bool matchesFolded(const std::u32string& name) const;

  std::vector<Glob> m_globs;
  bool m_matchAll = false;
};

}  // namespace ombrix
