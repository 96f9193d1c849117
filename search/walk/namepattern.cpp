// SPDX-License-Identifier: MIT
#include "walk/namepattern.h"

#include "match/casefolding.h"
#include "match/glob.h"

#include <ombrix/namecodec.h>

#include <QCoreApplication>

namespace ombrix {

namespace {

inline unsigned char asciiFold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

bool matchFolded(const std::u32string& pattern, const std::u32string& name) {
  return globMatch<char32_t, char32_t>(pattern.data(), pattern.size(), name.data(), name.size(), kGlobStar, kGlobAny,
                                       [](char32_t c) { return c; });
}

}  // namespace

void NamePattern::setTail(Glob& glob) {
  const std::string_view text = std::string_view(glob.ascii).substr(1);
  if (text.size() > 8) return;
  // Built as bytes in the order they lie in memory, so that the words
  // compare with one read from a name whatever the byte order.
  unsigned char word[8] = {}, fold[8] = {}, mask[8] = {}, high[8] = {};
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t at = 8 - text.size() + i;
    word[at] = static_cast<unsigned char>(text[i]);
    fold[at] = text[i] >= 'a' && text[i] <= 'z' ? 0x20 : 0;
    mask[at] = 0xff;
    high[at] = 0x80;
  }
  std::memcpy(&glob.tailWord, word, 8);
  std::memcpy(&glob.tailFold, fold, 8);
  std::memcpy(&glob.tailMask, mask, 8);
  std::memcpy(&glob.tailHigh, high, 8);
}

NamePattern::NamePattern(const QString& patterns) {
  const QString invalid = QCoreApplication::translate("Ombrix", "Invalid name pattern \"%1\": a pattern is empty");
  for (const QString& part : patternParts(patterns, invalid)) {
    if (part == QLatin1String("*.*") || part == QLatin1String("*")) m_matchAll = true;
    Glob glob;
    glob.folded = withWildcards(codePoints(part.toCaseFolded()));
    glob.canonical = withWildcards(canonicalCaseless(part));
    if (glob.canonical == glob.folded) glob.canonical.clear();
    glob.asciiOnly = true;
    for (char32_t c : glob.caseless()) {
      if (c == kGlobStar)
        glob.ascii.push_back('*');
      else if (c == kGlobAny)
        glob.ascii.push_back('?');
      else if (c < 0x80)
        glob.ascii.push_back(static_cast<char>(c));
      else
        glob.asciiOnly = false;
    }
    if (!glob.asciiOnly) glob.ascii.clear();
    glob.suffixOnly = glob.asciiOnly && glob.ascii.size() > 1 && glob.ascii[0] == '*' &&
                      glob.ascii.find_first_of("*?", 1) == std::string::npos;
    if (glob.suffixOnly) setTail(glob);
    m_globs.push_back(std::move(glob));
  }
  m_soleSuffix = m_globs.size() == 1 && m_globs.front().suffixOnly;
}

bool NamePattern::matchesBytes(std::string_view name) const {
  if (m_matchAll) return true;
  int ascii = -1;  // whether the whole name is ASCII, once asked
  for (const Glob& g : m_globs) {
    if (g.suffixOnly) {
      const int verdict = suffixVerdict(g, name);
      if (verdict == 1) return true;
      if (verdict == 0) continue;
    }
    if (ascii < 0) ascii = isAscii(name) ? 1 : 0;
    if (ascii == 0) break;
    // An ASCII name is its own canonical caseless form but for case, so a
    // pattern whose form holds any other character cannot match it; nor
    // can a suffix longer than the name.
    if (!g.asciiOnly || g.suffixOnly) continue;
    if (globMatch<char, char>(g.ascii.data(), g.ascii.size(), name.data(), name.size(), '*', '?',
                              [](char c) { return static_cast<char>(asciiFold(static_cast<unsigned char>(c))); }))
      return true;
  }
  if (ascii == 0) return matchesText(decodeName(name));
  return false;
}

bool NamePattern::matchesText(const QString& name) const {
  if (m_matchAll) return true;
  const std::u32string folded = codePoints(name.toCaseFolded());
  for (const Glob& g : m_globs)
    if (matchFolded(g.folded, folded)) return true;
  // Else the canonical caseless forms: '?' is one character of the simply
  // folded name above, and one of the canonical form here.
  const std::u32string caseless = canonicalCaseless(name);
  const bool sameName = caseless == folded;
  for (const Glob& g : m_globs) {
    if (sameName && g.canonical.empty()) continue;  // tried above
    if (matchFolded(g.caseless(), caseless)) return true;
  }
  return false;
}

}  // namespace ombrix
