// SPDX-License-Identifier: MIT
#include "itemtext.h"

#include <QCoreApplication>

namespace itemdetails {

QString sizeText(qint64 size, const QLocale& locale) {
  // Grouped by hand: QLocale leaves four-digit numbers ungrouped where the
  // locale's minimum grouping is two (es, pl, pt), and groups in twos past
  // the thousands in some others.
  const quint64 magnitude = size < 0 ? 0 - quint64(size) : quint64(size);
  const QString ascii = QString::number(magnitude);
  const QList<uint> zero = locale.zeroDigit().toUcs4();
  const char32_t zeroDigit = zero.isEmpty() ? U'0' : zero.first();
  const QString separator = locale.groupSeparator();
  QString digits;
  for (qsizetype i = 0; i < ascii.size(); ++i) {
    if (i > 0 && (ascii.size() - i) % 3 == 0) digits += separator;
    const char32_t digit = zeroDigit + char32_t(ascii[i].unicode() - u'0');
    digits += QString::fromUcs4(&digit, 1);
  }
  if (size < 0) digits.prepend(locale.negativeSign());
  //: The size of a file; %1 is the number, grouped in threes, and empty for a file of no bytes.
  return QCoreApplication::translate("frmItemDetails", "%1 bytes").arg(digits);
}

QString timeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  // Drop every unquoted run of 't' (the zone), then the brackets, commas
  // and spaces that were there only to set it apart.
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    out += c;
  }
  for (const char* empty : {"()", "( )", "[]", "[ ]"}) out.remove(QLatin1String(empty));
  const auto isPadding = [](QChar c) { return c.isSpace() || c == u','; };
  qsizetype first = 0;
  qsizetype last = out.size();
  while (first < last && isPadding(out[first])) ++first;
  while (last > first && isPadding(out[last - 1])) --last;
  return out.mid(first, last - first).replace(QLatin1String("  "), QLatin1String(" "));
}

QString dateTimeText(const QDateTime& value, const QLocale& locale) {
  if (!value.isValid()) return QString();
  if (value.time() == QTime(0, 0)) return locale.toString(value.date(), QLocale::ShortFormat);
  const QString format = locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormatWithoutZone(locale);
  return locale.toString(value, format);
}

}  // namespace itemdetails
