// SPDX-License-Identifier: MIT
#include "walk/descriptorcache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

bool isOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

// A listed folder with subfolders, whose descriptor the cache is offered.
struct Folder {
  Node node;
  Listing listing;
  int fd = -1;

  explicit Folder(DescriptorCache& cache, size_t subfolders = 3) {
    listing.children = Subfolders(subfolders);
    for (Node& child : listing.children) child.parent = &node;
    // The identity its parent's listing gave, not yet its own.
    listing.exactId = false;
    listing.id = FolderId{0, 0};
    UniqueFd open(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fd = open.get();
    cache.keep(node, listing, open);
    if (open.valid()) fd = open.release();  // not kept: the test's own
  }
  Node& child(size_t i) { return listing.children[i]; }
};

TEST(DescriptorCache, LendsADescriptorUntilTheLastSubfolderIsOpen) {
  DescriptorCache cache(8);
  Folder folder(cache);
  ASSERT_TRUE(isOpen(folder.fd));
  DescriptorCache::Lent lent = cache.lend(folder.node);
  ASSERT_TRUE(lent);
  EXPECT_EQ(lent.get(), folder.fd);
  cache.childOpened(folder.child(0), &lent);
  EXPECT_FALSE(lent) << "given back with the first subfolder";
  cache.childOpened(folder.child(1));
  EXPECT_TRUE(isOpen(folder.fd)) << "closed with a subfolder still to open";
  {
    DescriptorCache::Lent again = cache.lend(folder.node);
    ASSERT_TRUE(again);
    // Opened while lent: it stays open until it comes back.
    cache.childOpened(folder.child(2));
    EXPECT_TRUE(isOpen(folder.fd)) << "closed while lent";
  }
  EXPECT_FALSE(isOpen(folder.fd)) << "still open once every subfolder is and nothing is lent";
  EXPECT_FALSE(cache.lend(folder.node)) << "lent once closed";
}

// Given up for want of descriptors, a descriptor closes at once unless it
// is lent, and then once the last thread gives it back; it is lent no
// more, and its listing has its own identity first.
TEST(DescriptorCache, GivesUpWhatIsNotLentAtOnceAndWhatIsOnceItComesBack) {
  const struct {
    const char* what;
    int lends;
    bool lastWithAChild;  // the last one goes back as its subfolder opens
  } cases[] = {
      {"nothing lent", 0, false},
      {"lent once", 1, false},
      {"lent twice", 2, false},
      {"lent, back as a subfolder opens", 1, true},
  };
  for (const auto& c : cases) {
    DescriptorCache cache(8);
    Folder folder(cache);
    std::vector<DescriptorCache::Lent> lent;
    lent.reserve(c.lends);
    for (int i = 0; i < c.lends; ++i) lent.push_back(cache.lend(folder.node));
    cache.shed();
    struct stat st;
    ASSERT_EQ(::stat("/", &st), 0);
    EXPECT_TRUE(folder.listing.exactId) << c.what;
    EXPECT_TRUE(folder.listing.id == (FolderId{st.st_dev, st.st_ino})) << c.what;
    EXPECT_FALSE(cache.lend(folder.node)) << c.what << ": lent once given up";
    for (int i = 0; i < c.lends; ++i) {
      EXPECT_TRUE(isOpen(folder.fd)) << c.what << ": closed with " << c.lends - i << " lent";
      if (i + 1 == c.lends && c.lastWithAChild)
        cache.childOpened(folder.child(0), &lent[i]);
      else
        lent[i].giveBack();
    }
    EXPECT_FALSE(isOpen(folder.fd)) << c.what << ": open once nothing is lent";
  }
}

TEST(DescriptorCache, KeepsAsManyAsItsLimitAndFewerOnceItGivesUp) {
  DescriptorCache cache(2);
  auto first = std::make_unique<Folder>(cache);
  auto second = std::make_unique<Folder>(cache);
  Folder third(cache);
  EXPECT_TRUE(cache.lend(first->node) && cache.lend(second->node));
  EXPECT_FALSE(cache.lend(third.node)) << "kept beyond the limit";
  EXPECT_TRUE(isOpen(third.fd)) << "not kept, yet closed";
  ::close(third.fd);
  cache.shed();
  EXPECT_EQ(cache.limit(), 1u);
  Folder fourth(cache);
  EXPECT_TRUE(cache.lend(fourth.node)) << "room again once given up";
}

// The walk lets a folder's descriptor go once everything below it is
// delivered, whatever its count says; what is still kept at the end goes
// with the cache.
TEST(DescriptorCache, ClosesWhatIsDroppedAndWhatIsLeftAtTheEnd) {
  int dropped, left;
  {
    DescriptorCache cache(8);
    Folder a(cache), b(cache);
    dropped = a.fd;
    left = b.fd;
    cache.childOpened(a.child(0));
    cache.drop(a.node);
    EXPECT_FALSE(isOpen(dropped));
    EXPECT_FALSE(cache.lend(a.node));
    EXPECT_TRUE(isOpen(left));
  }
  EXPECT_FALSE(isOpen(left));
}

}  // namespace
}  // namespace ombrix
