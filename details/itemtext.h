// SPDX-License-Identifier: MIT
// The texts the details window makes from a record's numbers and times.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace itemdetails {

// Every decimal digit of size in locale's digits, grouped in threes from
// the right with locale's group separator (also a four-digit size, and also
// where the locale would group otherwise or not at all), a leading minus
// for a negative size, then " bytes". Zero gives "0 bytes".
QString sizeText(qint64 size, const QLocale& locale);

// locale's long time format without its time zone field.
QString timeFormatWithoutZone(const QLocale& locale);

// locale's short date followed by a space and its long time without the
// zone. Exactly midnight gives the date alone; an invalid value (no time
// recorded) gives the empty text.
QString dateTimeText(const QDateTime& value, const QLocale& locale);

}  // namespace itemdetails
