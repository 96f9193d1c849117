// SPDX-License-Identifier: MIT
#include "itemtext.h"

#include <gtest/gtest.h>

#include <limits>

using itemdetails::dateTimeText;
using itemdetails::sizeText;
using itemdetails::timeFormatWithoutZone;

namespace {

TEST(SizeText, DigitsGroupedInThreesThenBytes) {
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
      {std::numeric_limits<qint64>::min(), "en_US", "-9,223,372,036,854,775,808 bytes"},
      {-1234, "en_US", "-1,234 bytes"},
      {1234567, "de_DE", "1.234.567 bytes"},
      {1234, "de_DE", "1.234 bytes"},
      // The C locale would leave the digits ungrouped.
      {1234567, "C", "1,234,567 bytes"},
      // Locales whose own rule leaves four digits ungrouped.
      {1234, "es_ES", "1.234 bytes"},
      {-1234, "es_ES", "-1.234 bytes"},
      {1234, "pl_PL", "1\u00a0234 bytes"},
      {1234, "pt_PT", "1\u00a0234 bytes"},
      {12345, "es_ES", "12.345 bytes"},
      // Threes also where the locale groups in twos past the thousands.
      {1234567, "hi_IN", "1,234,567 bytes"},
      // The locale's own digits and separator.
      {1234, "fa_IR", "\u06f1\u066c\u06f2\u06f3\u06f4 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sizeText(c.size, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.text)
        << c.size << " " << c.locale;
  }
}

TEST(DateTimeText, ShortDateLongTimeWithoutZoneMidnightDateAloneNoValueEmpty) {
  const QDate day(2024, 3, 5);
  const QDateTime afternoon(day, QTime(14, 7, 9), Qt::UTC);
  struct Case {
    QDateTime value;
    const char* locale;
    const char* text;
  } cases[] = {
      {afternoon, "en_US", "3/5/24 2:07:09 PM"},
      {afternoon, "de_DE", "05.03.24 14:07:09"},
      // The zone sits in brackets, before the time, or after a comma.
      {afternoon, "es_ES", "5/3/24 14:07:09"},
      {afternoon, "zh_CN", "2024/3/5 14:07:09"},
      {afternoon, "zh_HK", "5/3/2024 \u4e0b\u53482:07:09"},
      {afternoon, "sq_AL", "5.3.24 2:07:09 E PASDITES"},
      {afternoon, "bg_BG", "5.03.24 \u0433. 14:07:09 \u0447."},
      {QDateTime(day, QTime(0, 0), Qt::UTC), "en_US", "3/5/24"},
      {QDateTime(day, QTime(0, 0), Qt::UTC), "de_DE", "05.03.24"},
      // Only exactly midnight drops the time.
      {QDateTime(day, QTime(0, 0, 1), Qt::UTC), "en_US", "3/5/24 12:00:01 AM"},
      {QDateTime(day, QTime(9, 30), Qt::LocalTime), "en_US", "3/5/24 9:30:00 AM"},
      {QDateTime(), "en_US", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dateTimeText(c.value, QLocale(QString::fromLatin1(c.locale))).toStdString(), c.text)
        << c.value.toString(Qt::ISODateWithMs).toStdString() << " " << c.locale;
  }
}

// Whatever the locale, the zone's field is gone and nothing that only set
// it apart is left at either end.
TEST(DateTimeText, NoLocaleKeepsTheZone) {
  const QDateTime value(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const QString format = timeFormatWithoutZone(locale);
    SCOPED_TRACE(locale.name().toStdString() + " " + locale.timeFormat(QLocale::LongFormat).toStdString() + " -> " +
                 format.toStdString());
    bool quoted = false;
    bool seconds = false;
    for (const QChar c : format) {
      if (c == u'\'') quoted = !quoted;
      EXPECT_FALSE(!quoted && c == u't');
      seconds |= !quoted && c == u's';
    }
    EXPECT_TRUE(seconds) << "the rest of the time stays";
    ASSERT_FALSE(format.isEmpty());
    for (const QChar end : {format.front(), format.back()}) EXPECT_FALSE(end.isSpace() || end == u',' || end == u'(');
    EXPECT_FALSE(dateTimeText(value, locale).contains(QLatin1String("UTC")));
  }
}

}  // namespace
