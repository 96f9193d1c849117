// SPDX-License-Identifier: MIT
#include "walk/namepattern.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>
#include <QStringList>

namespace ombrix {

namespace {

// Wildcards sit outside the range of code points, so a folded name can
// never contain them.
constexpr char32_t kStar = 0x110000;
constexpr char32_t kAny = 0x110001;

inline unsigned char asciiFold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// Code points of UTF-16 text; lone surrogates (decoded invalid bytes) stay
// what they are, so that they only ever match themselves or a wildcard.
std::u32string codePoints(const QString& text) {
  std::u32string out;
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
      out.push_back(QChar::surrogateToUcs4(c, text.at(i + 1).unicode()));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The classic single-backtrack wildcard match: on a mismatch, the last '*'
// swallows one more character. Linear enough for file names and never
// recursive.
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

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

NamePattern::NamePattern(const QString& patterns) {
  const QStringList parts = patterns.split(QLatin1Char(';'));
  for (const QString& raw : parts) {
    const QString part = raw.trimmed();
    if (part.isEmpty())
      throw Error(
          kInvalidArgument,
          QCoreApplication::translate("Ombrix", "Invalid name pattern \"%1\": a pattern is empty").arg(patterns));
    if (part == QLatin1String("*.*") || part == QLatin1String("*")) m_matchAll = true;
    Glob glob;
    for (char32_t c : codePoints(part.toCaseFolded())) {
      if (c == U'*') {
        // Runs of stars mean the same as one and would only slow the match.
        if (glob.folded.empty() || glob.folded.back() != kStar) glob.folded.push_back(kStar);
      } else if (c == U'?') {
        glob.folded.push_back(kAny);
      } else {
        glob.folded.push_back(c);
      }
    }
    glob.asciiOnly = true;
    for (char32_t c : glob.folded) {
      if (c == kStar)
        glob.ascii.push_back('*');
      else if (c == kAny)
        glob.ascii.push_back('?');
      else if (c < 0x80)
        glob.ascii.push_back(static_cast<char>(c));
      else
        glob.asciiOnly = false;
    }
    if (!glob.asciiOnly) glob.ascii.clear();
    glob.suffixOnly = glob.asciiOnly && glob.ascii.size() > 1 && glob.ascii[0] == '*' &&
                      glob.ascii.find_first_of("*?", 1) == std::string::npos;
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
    // An ASCII name folds to ASCII, so a pattern with any other literal
    // character cannot match it; nor can a suffix longer than the name.
    if (!g.asciiOnly || g.suffixOnly) continue;
    if (globMatch<char, char>(g.ascii.data(), g.ascii.size(), name.data(), name.size(), '*', '?',
                              [](char c) { return static_cast<char>(asciiFold(static_cast<unsigned char>(c))); }))
      return true;
  }
  if (ascii == 0) return matchesFolded(codePoints(decodeName(name).toCaseFolded()));
  return false;
}

bool NamePattern::matchesText(const QString& name) const {
  if (m_matchAll) return true;
  return matchesFolded(codePoints(name.toCaseFolded()));
}

bool NamePattern::matchesFolded(const std::u32string& name) const {
  for (const Glob& g : m_globs) {
    if (globMatch<char32_t, char32_t>(g.folded.data(), g.folded.size(), name.data(), name.size(), kStar, kAny,
                                      [](char32_t c) { return c; }))
      return true;
  }
  return false;
}

}  // namespace ombrix
