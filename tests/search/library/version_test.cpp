// SPDX-License-Identifier: MIT
// The version a program is built with and the one it runs with, through
// the shared library as programs link it.
#include <ombrix/version.h>

#include <gtest/gtest.h>

#include <string>

// The macros work where a program needs them most: in #if.
#if OMBRIX_VERSION_NUMBER < OMBRIX_VERSION_CHECK(0, 1, 0) || OMBRIX_VERSION_NUMBER >= OMBRIX_VERSION_CHECK(256, 0, 0)
#error "OMBRIX_VERSION_NUMBER is not usable in #if"
#endif

namespace {

TEST(Version, TheLibraryRunningIsTheOneTheHeadersDescribe) {
  EXPECT_STREQ(ombrix::version(), OMBRIX_EXPECTED_VERSION);
  EXPECT_STREQ(OMBRIX_VERSION_STRING, OMBRIX_EXPECTED_VERSION);
  EXPECT_EQ(std::to_string(OMBRIX_VERSION_MAJOR) + '.' + std::to_string(OMBRIX_VERSION_MINOR) + '.' +
                std::to_string(OMBRIX_VERSION_PATCH),
            OMBRIX_EXPECTED_VERSION);
  EXPECT_EQ(OMBRIX_VERSION_NUMBER,
            OMBRIX_VERSION_CHECK(OMBRIX_VERSION_MAJOR, OMBRIX_VERSION_MINOR, OMBRIX_VERSION_PATCH));
}

TEST(Version, CheckNumbersCompareAsVersionsDo) {
  // Each one is older than the next, also where a part reaches 255.
  const int ascending[] = {
      OMBRIX_VERSION_CHECK(0, 0, 0),   OMBRIX_VERSION_CHECK(0, 0, 1),       OMBRIX_VERSION_CHECK(0, 0, 255),
      OMBRIX_VERSION_CHECK(0, 1, 0),   OMBRIX_VERSION_CHECK(0, 1, 10),      OMBRIX_VERSION_CHECK(0, 2, 0),
      OMBRIX_VERSION_CHECK(0, 255, 9), OMBRIX_VERSION_CHECK(1, 0, 0),       OMBRIX_VERSION_CHECK(1, 0, 1),
      OMBRIX_VERSION_CHECK(2, 1, 0),   OMBRIX_VERSION_CHECK(255, 255, 255),
  };
  for (size_t i = 1; i < std::size(ascending); ++i) EXPECT_LT(ascending[i - 1], ascending[i]) << i;
}

}  // namespace
