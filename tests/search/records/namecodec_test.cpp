// SPDX-License-Identifier: MIT
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QSet>

namespace ombrix {
namespace {

// The UTF-16 units as they are: QString::fromUtf16() would drop a leading
// byte-order mark.
QString text(const std::u16string& units) {
  return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

struct NameCase {
  std::string bytes;
  std::u16string text;
};

// Valid UTF-8 stays as it is; every byte of an ill-formed sequence becomes
// U+DC00 + byte, and encoding gives back the exact bytes.
TEST(NameCodec, DecodesAndRoundTrips) {
  const NameCase cases[] = {
      {"", u""},
      {"plain.txt", u"plain.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80.png", u"\U0001F600.png"},
      {"bad\xFF", u"bad\xDCFF"},
      {"latin1-\xE9t\xE9", u"latin1-\xDCE9t\xDCE9"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
      {"\xE2\x82", u"\xDCE2\xDC82"},                      // truncated sequence
      {"\xE2\x82\xAC\x80", u"\u20AC\xDC80"},              // stray continuation byte
      // A byte-order mark is a character of the name like any other,
      // wherever it stands.
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xEF\xBB\xBF"
       "a.txt",
       u"\uFEFFa.txt"},
      {"a\xEF\xBB\xBF.txt", u"a\uFEFF.txt"},
      {"\xFF\xEF\xBB\xBF"
       "a",
       u"\xDCFF\uFEFFa"},
      {"\xC3\xA9\xEF\xBB\xBF", u"\u00E9\uFEFF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", u"\uFEFF\uFEFF"},
      {"/f/\xEF\xBB\xBFsub/a.txt", u"/f/\uFEFFsub/a.txt"},
      // The edges of each sequence length, and the overlong forms just
      // below them.
      {"\x7F\xC2\x80", u"\x007F\x0080"},
      {"\xDF\xBF", u"\x07FF"},
      {"\xE0\xA0\x80", u"\x0800"},
      {"\xE0\x9F\xBF", u"\xDCE0\xDC9F\xDCBF"},
      {"\xC1\xBF", u"\xDCC1\xDCBF"},
      {"\xED\x9F\xBF\xEE\x80\x80", u"\xD7FF\xE000"},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const QString decoded = decodeName(c.bytes);
    EXPECT_EQ(decoded, text(c.text));
    EXPECT_EQ(encodeName(decoded), QByteArray::fromStdString(c.bytes));
  }
}

// Every string of one or two bytes, alone and after an ASCII start, comes
// back unchanged, and no two of them decode alike.
TEST(NameCodec, EveryShortByteStringRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t start = 0; start < all.size(); ++start)
    ASSERT_EQ(encodeName(decodeName(all.substr(start))), QByteArray::fromStdString(all.substr(start)));
  QSet<QString> seen;
  for (const std::string prefix : {"", "x"}) {
    for (int first = 0; first < 256; ++first) {
      for (int second = -1; second < 256; ++second) {
        std::string bytes = prefix + char(first);
        if (second >= 0) bytes += char(second);
        const QString decoded = decodeName(bytes);
        ASSERT_EQ(encodeName(decoded), QByteArray::fromStdString(bytes)) << first << " " << second;
        if (prefix.empty()) {
          ASSERT_FALSE(seen.contains(decoded)) << first << " " << second;
          seen.insert(decoded);
        }
      }
    }
  }
}

// Texts that no name decodes to: a lone surrogate other than an escaped
// byte stands for nothing and becomes U+FFFD.
TEST(NameCodec, EncodesTextsAsUtf8) {
  const NameCase cases[] = {
      {"\xDF\xBF", u"\x07FF"},
      {"\xE0\xA0\x80", u"\x0800"},
      {"\xEF\xBF\xBF", u"\xFFFF"},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"\xEF\xBF\xBD", u"\xDC00"},
      {"a\xEF\xBF\xBD", u"a\xDC7F"},
      {"\x80", u"\xDC80"},
      {"\xFF", u"\xDCFF"},
      {"\xEF\xBF\xBD", u"\xDD00"},
      {"\xEF\xBF\xBD", u"\xD800"},
      {"\xEF\xBF\xBDx", u"\xDBFFx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(encodeName(text(c.text)), QByteArray::fromStdString(c.bytes));
  }
}

}  // namespace
}  // namespace ombrix
