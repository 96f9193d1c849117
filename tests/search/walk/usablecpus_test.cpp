// SPDX-License-Identifier: MIT
#include "walk/usablecpus.h"

#include "treefixture.h"
#include "walk/usablecpus_testing.h"
#include "walk/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace ombrix {
namespace {

// The quota divided by the period, rounded up, is the number of CPUs; 0 means that the text sets
// no usable limit.
TEST(UsableCpus, ReadsTheQuotaOfACgroup) {
  struct Case {
    const char* cpuMax;
    unsigned cpus;
  };
  // 150000 of 100000 is one and a half CPUs and gives 2; even 1 of 100000 gives 1, never 0. A
  // missing or zero period gives 0, and text after the period is ignored.
  const Case cases[] = {
      {"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2}, {"100000 100000", 1},
      {"50000 100000", 1}, {"1 100000", 1},        {"-1 100000", 0},     {"", 0},
      {"garbage", 0},      {"100000", 0},          {"100000 0", 0},      {"400000 100000 extra", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(cpusOfQuota(c.cpuMax), c.cpus) << '"' << c.cpuMax << '"';
}

// The helpers follow the CPUs the process may use, not those the machine has.
TEST(UsableCpus, FollowTheAffinityOfTheProcess) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = -1, second = -1;
  // Finds the first two CPUs allowed, whatever their numbers: with 2 and 5 allowed, first becomes
  // 2, second 5, and the loop ends.
  for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
    if (CPU_ISSET(cpu, &all)) (first < 0 ? first : second) = cpu;
  // The affinity is narrowed in the child because the comparison below calls usableCpus() again
  // and needs the mask the test started with.
  const std::string out = test::runInChild([&] {
    std::string seen;
    // The first round allows one CPU, the second two. If only one is allowed at all, second is
    // still -1 and both rounds are the same.
    for (const int other : {-1, second}) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(first, &set);
      if (other >= 0) CPU_SET(other, &set);
      if (::sched_setaffinity(0, sizeof set, &set) != 0) return std::string("cannot set the affinity");
      seen += std::to_string(usableCpus()) + " cpus, " + std::to_string(walkHelperThreads()) + " helpers; ";
    }
    return seen;
  });
  // With a single CPU only the text before the first semicolon is compared, as there was no second
  // CPU to add.
  if (second < 0)
    EXPECT_EQ(out.substr(0, out.find(';')), "1 cpus, 0 helpers");
  else if (usableCpus() >= 2)
    EXPECT_EQ(out, "1 cpus, 0 helpers; 2 cpus, 1 helpers; ");
  else  // a cgroup quota of one CPU
    EXPECT_EQ(out, "1 cpus, 0 helpers; 1 cpus, 0 helpers; ");
}

// A quota on a group above the process's own counts as much as its own:
// the lowest on the way up to the root wins, under cgroup v2 and v1.
TEST(UsableCpus, TakeTheLowestQuotaOfTheGroupAndOfEachAboveIt) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const auto affinity = static_cast<unsigned>(CPU_COUNT(&all));
  struct Case {
    const char* what;
    const char* groups;
    std::vector<std::pair<std::string, std::string>> files;  // below the cgroup root
    unsigned cpus;                                           // 0: no quota
  };
  // In the first case the group itself has no limit, but its parent's 200000 of 100000 gives 2.
  // Under v1 quota and period are separate files, and only the line naming the cpu controller
  // leads to them.
  const Case cases[] = {
      {"v2, the parent's",
       "0::/a/b\n",
       {{"cpu.max", "max 100000\n"}, {"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
       2},
      {"v2, its own", "0::/a/b\n", {{"a/cpu.max", "400000 100000\n"}, {"a/b/cpu.max", "100000 100000\n"}}, 1},
      {"v2, none", "0::/a/b\n", {{"a/cpu.max", "max 100000\n"}, {"a/b/cpu.max", "max 100000\n"}}, 0},
      {"v1, the parent's",
       "5:memory:/x\n4:cpu,cpuacct:/a/b\n",
       {{"cpu,cpuacct/a/cpu.cfs_quota_us", "300000\n"},
        {"cpu,cpuacct/a/cpu.cfs_period_us", "100000\n"},
        {"cpu,cpuacct/a/b/cpu.cfs_quota_us", "-1\n"},
        {"cpu,cpuacct/a/b/cpu.cfs_period_us", "100000\n"}},
       3},
  };
  for (const Case& c : cases) {
    test::TreeFixture dir;
    dir.addFile("cgroup", c.groups);
    for (const auto& [path, text] : c.files) dir.addFile("fs/" + path, text);
    setCgroupPaths(dir.path("cgroup"), dir.path("fs"));
    // The affinity also limits the result: on a machine with two CPUs the v1 case expects 2, not
    // 3.
    EXPECT_EQ(usableCpus(), c.cpus == 0 ? affinity : std::min(affinity, c.cpus)) << c.what;
  }
  // The paths outlive the loop, so they are reset for later tests. The loop uses EXPECT, not
  // ASSERT, so a failed comparison does not skip this.
  setCgroupPaths(std::string(), std::string());
}

}  // namespace
}  // namespace ombrix
