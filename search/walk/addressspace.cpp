// SPDX-License-Identifier: MIT
#include "walk/addressspace.h"

#include "records/uniquefd.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ombrix {

namespace {

// The bytes of all the process's mappings: the first field of
// /proc/self/statm, in pages, which is what the limit counts.
size_t mappedBytes() {
  const UniqueFd fd(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return 0;
  char text[256];
  const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  char* end = nullptr;
  const unsigned long long pages = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  return pages > SIZE_MAX / page ? SIZE_MAX : static_cast<size_t>(pages * page);
}

}  // namespace

size_t addressSpaceLeft() {
  struct rlimit space;
  if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const size_t limit = space.rlim_cur > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(space.rlim_cur);
  const size_t mapped = mappedBytes();
  return limit > mapped ? limit - mapped : 0;
}

}  // namespace ombrix
