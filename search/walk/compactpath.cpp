// SPDX-License-Identifier: MIT
#include <ombrix/cfilesearch.h>

#include <vector>

namespace ombrix {

namespace {

const QString kEllipsis = QStringLiteral("...");

// The last count characters of text, without splitting a surrogate pair.
QString tail(const QString& text, qsizetype count) {
  if (count <= 0) return QString();
  if (count >= text.size()) return text;
  qsizetype from = text.size() - count;
  if (text.at(from).isLowSurrogate()) ++from;
  return text.mid(from);
}

}  // namespace

QString CFileSearch::CompactPath(const QString& folder, int maxLength) const {
  if (maxLength <= 0) return QString();
  QString path = folder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.size() <= maxLength) return path;
  if (maxLength <= kEllipsis.size()) return kEllipsis.left(maxLength);

  // The text is head + "..." + rest: head the first `lead` names, each with
  // the separator after it (and the root before them), rest the last
  // `trail` names, each with the separator before it. Names are only ever
  // kept whole, and at least one stays hidden behind the dots.
  std::vector<qsizetype> separators;
  for (qsizetype i = 0; i < path.size(); ++i)
    if (path.at(i) == u'/') separators.push_back(i);
  const bool absolute = path.startsWith(QLatin1Char('/'));
  // Separator i + 1 (absolute) or i (relative) ends name i.
  const qsizetype names = qsizetype(separators.size()) + (absolute ? 0 : 1);
  const auto headLength = [&](qsizetype lead) -> qsizetype {
    return lead == 0 ? 0 : separators[absolute ? lead : lead - 1] + 1;
  };
  const auto restLength = [&](qsizetype trail) -> qsizetype {
    return path.size() - separators[separators.size() - trail];
  };
  const auto length = [&](qsizetype lead, qsizetype trail) {
    return headLength(lead) + kEllipsis.size() + restLength(trail);
  };

  if (names < 2 || length(0, 1) > maxLength) {
    // Not even ".../last" fits: as much of the end of the last name as does.
    const QString last = separators.empty() ? path : path.mid(separators.back());
    return kEllipsis + tail(last, maxLength - kEllipsis.size());
  }
  // Grown a name at a time, from the front and from the back in turn, so
  // that both ends keep as many names as fit; a side stops at the first
  // name that does not fit, since every later one would cost more still.
  qsizetype lead = 0;
  qsizetype trail = 1;
  bool leadGrows = true;
  bool trailGrows = true;
  while (leadGrows || trailGrows) {
    if (leadGrows) {
      leadGrows = lead + 1 + trail < names && length(lead + 1, trail) <= maxLength;
      if (leadGrows) ++lead;
    }
    if (trailGrows) {
      trailGrows = lead + trail + 1 < names && length(lead, trail + 1) <= maxLength;
      if (trailGrows) ++trail;
    }
  }
  return path.left(headLength(lead)) + kEllipsis + path.right(restLength(trail));
}

}  // namespace ombrix
