// SPDX-License-Identifier: MIT
#include "rowtexts.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace ui {
namespace {

// Fills a store with texts of different character ranges and lengths, reads each back, then clears
// it and repeats, so that reuse after clear is covered too.
TEST(RowTexts, GivesBackEveryTextExactly) {
  // 0xDC80 + 0x7F is 0xDCFF, a low surrogate with no high one before it, which a conversion
  // through UTF-8 would not preserve.
  const QString loneSurrogate = QStringLiteral("/srv/bad") + QChar(0xDC80 + 0x7F) + QStringLiteral(".txt");
  const std::vector<QString> texts = {
      QString(),
      QStringLiteral("/usr/lib/libz.so.1"),
      QStringLiteral("/home/j\u00fcrgen/\u00e9t\u00e9.txt"),  // below U+0100: one byte a character
      QStringLiteral("/srv/\u65e5\u672c/\u0436.txt"),
      loneSurrogate,
      QString(3 << 20, QLatin1Char('a')),  // longer than a block
      QString(700000, QChar(0x4E00)),
      QStringLiteral("/after/the/long/ones"),
  };
  RowTexts rows;
  for (int round = 0; round < 2; ++round) {
    for (const QString& text : texts) rows.append(text);
    ASSERT_EQ(rows.size(), texts.size());
    // Reading starts only after the last append, so later texts must leave earlier ones intact.
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(rows.at(i), texts[i]) << "row " << i;
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
  }
}

}  // namespace
}  // namespace ui
