// SPDX-License-Identifier: MIT
#include "itemtext.h"

#include <gtest/gtest.h>

#include <limits>

using itemdetails::dateTimeText;
using itemdetails::sizeText;

namespace {

TEST(SizeText, DigitsGroupedByTheLocaleThenBytes) {
  struct Case {
    qint64 size;
    const char* locale;
    const char* text;
  } cases[] = {
      {0, "en_US", "0 bytes"},
      {7, "en_US", "7 bytes"},
      {999, "en_US", "999 bytes"},
      {1000, "en_US", "1,000 bytes"},
      {1234567, "en_US", "1,234,567 bytes"},
      // Past nine digits and past 32 bits: every digit stays.
      {5368709120, "en_US", "5,368,709,120 bytes"},
      {std::numeric_limits<qint64>::max(), "en_US", "9,223,372,036,854,775,807 bytes"},
      {-1234, "en_US", "-1,234 bytes"},
      {1234567, "de_DE", "1.234.567 bytes"},
      // The C locale would leave the digits ungrouped.
      {1234567, "C", "1,234,567 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeText(c.size, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.text)
        << c.size << " " << c.locale;
  }
}

TEST(DateTimeText, ShortDateLongTimeMidnightDateAloneNoValueEmpty) {
  const QDate day(2024, 3, 5);
  struct Case {
    QDateTime value;
    const char* locale;
    const char* text;
  } cases[] = {
      {QDateTime(day, QTime(14, 7, 9), Qt::UTC), "en_US", "3/5/24 2:07:09 PM UTC"},
      {QDateTime(day, QTime(14, 7, 9), Qt::UTC), "de_DE", "05.03.24 14:07:09 UTC"},
      {QDateTime(day, QTime(0, 0), Qt::UTC), "en_US", "3/5/24"},
      {QDateTime(day, QTime(0, 0), Qt::UTC), "de_DE", "05.03.24"},
      // Only exactly midnight drops the time.
      {QDateTime(day, QTime(0, 0, 1), Qt::UTC), "en_US", "3/5/24 12:00:01 AM UTC"},
      {QDateTime(), "en_US", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateTimeText(c.value, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.text)
        << c.value.toString(Qt::ISODateWithMs).toStdString() << " " << c.locale;
  }
}

TEST(DateTimeText, LocalTimesCarryTheirOwnZone) {
  const QDateTime local(QDate(2024, 7, 1), QTime(9, 30, 0), Qt::LocalTime);
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(dateTimeText(local, english), QStringLiteral("7/1/24 9:30:00 AM ") + local.timeZoneAbbreviation());
}

}  // namespace
