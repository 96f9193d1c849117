// SPDX-License-Identifier: MIT
#include "match/symbolpattern.h"

#include "match/casefolding.h"
#include "match/glob.h"

#include <ombrix/namecodec.h>

#include <QCoreApplication>

namespace ombrix {

SymbolPattern::SymbolPattern(const QString& patterns) {
  const QString invalid = QCoreApplication::translate("Ombrix", "Invalid export pattern \"%1\": a pattern is empty");
  for (const QString& part : patternParts(patterns, invalid)) {
    Glob glob;
    glob.bytes = encodeName(part).toStdString();
    glob.points = withWildcards(codePoints(part));
    glob.literal = glob.bytes.find_first_of("*?") == std::string::npos;
    glob.asciiOnly = isAscii(glob.bytes);
    m_globs.push_back(std::move(glob));
  }
  for (const Glob& g : m_globs) {
    if (!g.literal) {
      m_literals.clear();
      break;
    }
    m_literals.push_back(g.bytes);
  }
}

bool SymbolPattern::matches(std::string_view name) const {
  const bool ascii = isAscii(name);
  std::u32string points;  // the name's code points, once needed
  for (const Glob& g : m_globs) {
    // Names round-trip through decodeName() byte for byte, so a pattern
    // without wildcards is the very bytes.
    if (g.literal) {
      if (name == g.bytes) return true;
      continue;
    }
    if (ascii) {
      // An ASCII name holds no character a pattern with others could match.
      if (g.asciiOnly && globMatch<char, char>(g.bytes.data(), g.bytes.size(), name.data(), name.size(), '*', '?',
                                               [](char c) { return c; }))
        return true;
      continue;
    }
    if (points.empty()) points = codePoints(decodeName(name));
    if (globMatch<char32_t, char32_t>(g.points.data(), g.points.size(), points.data(), points.size(), kGlobStar,
                                      kGlobAny, [](char32_t c) { return c; }))
      return true;
  }
  return false;
}

}  // namespace ombrix
