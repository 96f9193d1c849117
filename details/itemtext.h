// SPDX-License-Identifier: MIT
// The texts the details window makes from a record's numbers and times.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace itemdetails {

// Every decimal digit of size, grouped in threes from the right with
// locale's group separator (grouping is applied even where the locale
// would omit it), a leading minus for a negative size, then " bytes".
// Zero gives "0 bytes".
QString sizeText(qint64 size, const QLocale& locale);

// locale's short date followed by a space and its long time. Exactly
// midnight gives the date alone; an invalid value (no time recorded) gives
// the empty text.
QString dateTimeText(const QDateTime& value, const QLocale& locale);

}  // namespace itemdetails
