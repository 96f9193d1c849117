// SPDX-License-Identifier: MIT
#include "walk/claimedfolders.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace ombrix {
namespace {

FolderId folder(int i) { return FolderId{makedev(8, static_cast<unsigned>(i % 3)), static_cast<ino_t>(i) * 7919}; }

// Claims and deliveries are remembered however often the table grows: a
// bind mount met after thousands of folders is still known.
TEST(ClaimedFolders, RemembersEveryFolderAsTheTableGrows) {
  constexpr int kFolders = 20000;
  ClaimedFolders claimed;
  int wrong = 0;
  for (int i = 0; i < kFolders; ++i) wrong += !claimed.claim(folder(i));
  EXPECT_EQ(wrong, 0) << "first claims refused";
  for (int i = 0; i < kFolders; ++i) wrong += claimed.claim(folder(i));
  EXPECT_EQ(wrong, 0) << "second claims granted";
  for (int i = 0; i < kFolders; i += 2) wrong += !claimed.deliver(folder(i));
  EXPECT_EQ(wrong, 0) << "first deliveries refused";
  for (int i = 0; i < kFolders; ++i) wrong += claimed.delivered(folder(i)) != (i % 2 == 0);
  EXPECT_EQ(wrong, 0) << "deliveries forgotten or made up";
  for (int i = 0; i < kFolders; i += 2) wrong += claimed.deliver(folder(i));
  EXPECT_EQ(wrong, 0) << "second deliveries granted";
  // Delivered without a claim first, as a folder relisted by force is.
  EXPECT_TRUE(claimed.deliver(folder(kFolders)));
  EXPECT_FALSE(claimed.claim(folder(kFolders)));
}

}  // namespace
}  // namespace ombrix
