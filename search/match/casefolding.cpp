// SPDX-License-Identifier: MIT
#include "match/casefolding.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace ombrix {

namespace {

struct Folding {
  char32_t from;
  char32_t to[3];  // 0 pads
};

// Qt's folding is the simple one, which keeps every string's length; the
// full foldings are the few that lengthen it.
constexpr Folding kFullFoldings[] = {
#include "match/casefoldingdata.inc"
};

static_assert(std::is_sorted(std::begin(kFullFoldings), std::end(kFullFoldings),
                             [](const Folding& a, const Folding& b) { return a.from < b.from; }));

const Folding* fullFolding(char32_t c) {
  // Every full folding is of a character past ASCII.
  if (c < kFullFoldings[0].from) return nullptr;
  const Folding* end = std::end(kFullFoldings);
  const Folding* at =
      std::lower_bound(std::begin(kFullFoldings), end, c, [](const Folding& f, char32_t v) { return f.from < v; });
  return at != end && at->from == c ? at : nullptr;
}

void append(QString& out, char32_t c) {
  if (QChar::requiresSurrogates(c)) {
    out.append(QChar(QChar::highSurrogate(c)));
    out.append(QChar(QChar::lowSurrogate(c)));
  } else {
    out.append(QChar(static_cast<char16_t>(c)));
  }
}

}  // namespace

std::u32string codePoints(QStringView text) {
  std::u32string out;
  out.reserve(static_cast<size_t>(text.size()));
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      out.push_back(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

QString fullCaseFolded(QStringView text) {
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t unit = text[i].unicode();
    char32_t c = unit;
    if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      c = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      out.append(QChar(unit));
      continue;
    }
    if (const Folding* f = fullFolding(c)) {
      for (char32_t to : f->to)
        if (to != 0) append(out, to);
    } else {
      append(out, QChar::toCaseFolded(c));
    }
  }
  return out;
}

std::u32string canonicalCaseless(const QString& text) {
  // Folding may undo a normalization (U+0345 folds to a letter that moves
  // in canonical order), so the text is decomposed before and composed
  // after it.
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  return codePoints(fullCaseFolded(decomposed).normalized(QString::NormalizationForm_C));
}

}  // namespace ombrix
