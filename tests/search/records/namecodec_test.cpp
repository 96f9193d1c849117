// SPDX-License-Identifier: MIT
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const QString decoded = decodeName(c.bytes);
    EXPECT_EQ(decoded, QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size())));
    EXPECT_EQ(encodeName(decoded), QByteArray::fromStdString(c.bytes));
  }
}

TEST(NameCodec, EveryByteRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t start = 0; start < all.size(); ++start)
    ASSERT_EQ(encodeName(decodeName(all.substr(start))), QByteArray::fromStdString(all.substr(start)));
}

}  // namespace
}  // namespace ombrix
