// SPDX-License-Identifier: MIT
#include "walk/retiredmemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ombrix {
namespace {

// Lets each listing's end be seen: it holds the only owner of one.
class Probe : public CExportList {
 public:
  int Count() const override { return 0; }
  std::shared_ptr<CExportEntry> Item(int) const override { return nullptr; }
};

struct Retirement {
  RetiredMemory memory;
  std::vector<std::weak_ptr<CExportList>> probes;

  explicit Retirement(bool helpers) : memory(helpers) {}

  void retire(int count, bool byHelper) {
    for (int i = 0; i < count; ++i) {
      auto listing = std::make_unique<Listing>();
      listing->byHelper = byHelper;
      listing->exports.push_back(std::make_shared<Probe>());
      probes.push_back(listing->exports.back());
      memory.retire(std::move(listing));
    }
  }
  int alive() const {
    int count = 0;
    for (const auto& probe : probes) count += !probe.expired();
    return count;
  }
};

// What a helper made waits for a helper to free it, but never more than
// the batch handed off and the one being gathered: with no helper taking
// any, the walk's own thread frees the rest itself.
TEST(RetiredMemory, KeepsAtMostTwoBatchesOfWhatHelpersMade) {
  const struct {
    const char* what;
    bool helpers;
    bool byHelper;
    int mostAlive;
  } cases[] = {
      {"made by helpers", true, true, 32},
      {"made by the walk's own thread", true, false, 0},
      {"a walk without helpers", false, true, 0},
  };
  for (const auto& c : cases) {
    Retirement retirement(c.helpers);
    retirement.retire(200, c.byHelper);
    EXPECT_LE(retirement.alive(), c.mostAlive) << c.what;
    if (c.mostAlive > 0) {
      EXPECT_GT(retirement.alive(), 0) << c.what << ": nothing left for the helpers";
    }
  }
}

TEST(RetiredMemory, AHelperFreesTheBatchHandedOff) {
  Retirement retirement(/*helpers=*/true);
  retirement.retire(16, /*byHelper=*/true);
  ASSERT_EQ(retirement.alive(), 16);
  retirement.memory.freeHandedOff();
  EXPECT_EQ(retirement.alive(), 0);
  // Once freed, the next batch is handed off again rather than freed at
  // once: a helper that keeps up keeps all of it.
  retirement.retire(16, /*byHelper=*/true);
  EXPECT_EQ(retirement.alive(), 16);
  retirement.memory.freeHandedOff();
  EXPECT_EQ(retirement.alive(), 0);
}

}  // namespace
}  // namespace ombrix
