// SPDX-License-Identifier: MIT
#include "match/glob.h"

#include <ombrix/error.h>

namespace ombrix {

// Prepares pattern text for globMatch(): one function cuts a list at each ';', the other swaps
// wildcards for values outside the code points.
QStringList patternParts(const QString& patterns, const QString& invalid) {
  QStringList parts = patterns.split(QLatin1Char(';'));
  for (QString& part : parts) {
    part = part.trimmed();
    if (part.isEmpty()) throw Error(kInvalidArgument, invalid.arg(patterns));
  }
  return parts;
}

std::u32string withWildcards(const std::u32string& pattern) {
  std::u32string out;
  out.reserve(pattern.size());
  for (char32_t c : pattern) {
    if (c == U'*') {
      // "a**b" becomes a, kGlobStar, b, three elements.
      if (out.empty() || out.back() != kGlobStar) out.push_back(kGlobStar);
    } else {
      out.push_back(c == U'?' ? kGlobAny : c);
    }
  }
  return out;
}

}  // namespace ombrix
