// SPDX-License-Identifier: MIT
#include <ombrix/cfilesearch.h>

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

  // "/first/" ... "/last": the root and first folder, then the last folder.
  const qsizetype lastSep = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype firstStart = path.startsWith(QLatin1Char('/')) ? 1 : 0;
  const qsizetype firstEnd = path.indexOf(QLatin1Char('/'), firstStart);
  if (lastSep > 0 && firstEnd >= 0 && firstEnd < lastSep) {
    QString joined = path.left(firstEnd + 1) + kEllipsis + path.mid(lastSep);
    if (joined.size() <= maxLength) return joined;
  }
  const QString last = lastSep >= 0 ? path.mid(lastSep) : path;
  return kEllipsis + tail(last, maxLength - kEllipsis.size());
}

}  // namespace ombrix
