// SPDX-License-Identifier: MIT
#include "walk/usablecpus.h"

#include "walk/usablecpus_testing.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <string>
#include <vector>

namespace ombrix {

namespace {

// Where the process's groups are listed, and where their files are.
struct CgroupPaths {
  std::string groups = "/proc/self/cgroup";
  std::string root = "/sys/fs/cgroup";
};
std::mutex g_pathsMutex;
CgroupPaths g_paths;

CgroupPaths cgroupPaths() {
  std::lock_guard lock(g_pathsMutex);
  return g_paths;
}

unsigned affinityCpus() {
  // The mask may be larger than the default cpu_set_t on machines with many
  // CPUs; grow it until the call fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    const size_t size = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned char> storage(size);
    auto* set = reinterpret_cast<cpu_set_t*>(storage.data());
    if (::sched_getaffinity(0, size, set) == 0) return static_cast<unsigned>(CPU_COUNT_S(size, set));
    if (errno != EINVAL) break;
  }
  return 0;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// The lowest of the quotas set on a group and on every group above it;
// quotaOf reads one group's quota as a cpu.max text.
template <typename QuotaOf>
unsigned lowestQuota(std::string path, QuotaOf quotaOf) {
  unsigned lowest = 0;
  for (;;) {
    const unsigned cpus = cpusOfQuota(quotaOf(path == "/" ? std::string() : path));
    if (cpus > 0) lowest = lowest == 0 ? cpus : std::min(lowest, cpus);
    if (path.empty() || path == "/") return lowest;
    const size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
  }
}

// The process's CPU quota under cgroup v2 ("0::/path", cpu.max) or v1 (a
// "cpu" controller line, cpu.cfs_quota_us and cpu.cfs_period_us).
unsigned quotaCpus() {
  const CgroupPaths paths = cgroupPaths();
  std::istringstream groups(readFile(paths.groups));
  unsigned lowest = 0;
  const auto lower = [&lowest](unsigned cpus) {
    if (cpus > 0) lowest = lowest == 0 ? cpus : std::min(lowest, cpus);
  };
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      lower(lowestQuota(path, [&](const std::string& group) { return readFile(paths.root + group + "/cpu.max"); }));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name != "cpu") continue;
      for (const std::string& mount : {paths.root + "/cpu", paths.root + "/" + controllers}) {
        lower(lowestQuota(path, [&mount](const std::string& group) {
          const std::string quota = readFile(mount + group + "/cpu.cfs_quota_us");
          const std::string period = readFile(mount + group + "/cpu.cfs_period_us");
          return quota.substr(0, quota.find('\n')) + " " + period;
        }));
      }
    }
  }
  return lowest;
}

}  // namespace

void setCgroupPaths(const std::string& groups, const std::string& root) {
  std::lock_guard lock(g_pathsMutex);
  g_paths = groups.empty() ? CgroupPaths() : CgroupPaths{groups, root};
}

unsigned cpusOfQuota(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string_view quota = text.substr(0, space);
  std::string_view period = text.substr(space + 1);
  while (!period.empty() && (period.back() == '\n' || period.back() == ' ')) period.remove_suffix(1);
  unsigned long long q = 0, p = 0;
  if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc() ||
      std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc() || p == 0 || q == 0)
    return 0;  // "max": no limit
  return static_cast<unsigned>(std::max<unsigned long long>(1, (q + p - 1) / p));
}

unsigned usableCpus() {
  unsigned cpus = affinityCpus();
  if (cpus == 0) cpus = 1;
  if (const unsigned quota = quotaCpus(); quota > 0) cpus = std::min(cpus, quota);
  return cpus;
}

}  // namespace ombrix
