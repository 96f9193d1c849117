// SPDX-License-Identifier: MIT
// Inside the library: the wildcard match that every pattern uses.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrix {

// Wildcards as code points of a pattern: outside the range of code points,
// so that no name can contain them.
constexpr char32_t kGlobStar = 0x110000;
constexpr char32_t kGlobAny = 0x110001;

// The parts of patterns separated by ';', each trimmed of the spaces around
// it. Raises Error 5 with the text invalid, its %1 the patterns, when any
// part is empty.
QStringList patternParts(const QString& patterns, const QString& invalid);

inline bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// A pattern's code points with '*' made kGlobStar and '?' kGlobAny; runs of
// stars mean the same as one and would only slow the match.
std::u32string withWildcards(const std::u32string& pattern);

// Whether the n characters of name match the pn of pattern, in which star
// stands for any run of characters (also none) and any for exactly one;
// fold(c) gives a name character as the pattern spells it. The classic
// single-backtrack match: on a mismatch, the last star swallows one more
// character. Linear enough for names and never recursive.
template <typename P, typename N, typename Fold>
bool globMatch(const P* p, size_t pn, const N* n, size_t nn, P star, P any, Fold fold) {
  size_t pi = 0, ni = 0;
  size_t starP = static_cast<size_t>(-1), starN = 0;
  while (ni < nn) {
    if (pi < pn && p[pi] == star) {
      starP = ++pi;
      starN = ni;
    } else if (pi < pn && (p[pi] == any || p[pi] == static_cast<P>(fold(n[ni])))) {
      ++pi;
      ++ni;
    } else if (starP != static_cast<size_t>(-1)) {
      pi = starP;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < pn && p[pi] == star) ++pi;
  return pi == pn;
}

}  // namespace ombrix
