// SPDX-License-Identifier: MIT
// Inside the library: the wildcard match that every pattern uses.
#pragma once

#include <cstddef>

namespace ombrix {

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
