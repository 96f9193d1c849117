// SPDX-License-Identifier: MIT
#include "records/openat2.h"

#include <atomic>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix {

namespace {
// Makes the raw openat2 system call and remembers, for every thread, the first answer showing it
// cannot be used, so later callers get nullopt without entering the kernel.
std::atomic<bool> g_unusable{false};
}  // namespace

std::optional<FdResult> openat2IfUsable(int dirfd, const char* path, int flags, uint64_t resolve) {
  if (g_unusable.load(std::memory_order_relaxed)) return std::nullopt;
  // Zeroed so that mode stays 0: openat2 answers EINVAL to a mode without a creating flag, which
  // would set g_unusable for good.
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = resolve;
  FdResult result = FdResult::ofCall(static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how)));
  switch (result.error()) {
    case ENOSYS:
    case EPERM:
    case EINVAL:
    case E2BIG: g_unusable.store(true, std::memory_order_relaxed); return std::nullopt;
    default: return result;
  }
}

}  // namespace ombrix
