// SPDX-License-Identifier: MIT
#include "itemtext.h"

namespace itemdetails {

QString sizeText(qint64 size, const QLocale& locale) {
  QLocale grouped = locale;
  // The C locale omits grouping by default; sizes are always grouped.
  grouped.setNumberOptions(QLocale::DefaultNumberOptions);
  return grouped.toString(size) + QStringLiteral(" bytes");
}

QString dateTimeText(const QDateTime& value, const QLocale& locale) {
  if (!value.isValid()) return QString();
  if (value.time() == QTime(0, 0)) return locale.toString(value.date(), QLocale::ShortFormat);
  // One format for both parts, so the long time's zone is the value's own.
  const QString format =
      locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + locale.timeFormat(QLocale::LongFormat);
  return locale.toString(value, format);
}

}  // namespace itemdetails
