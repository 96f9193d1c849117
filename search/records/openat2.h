// SPDX-License-Identifier: MIT
// Inside the library: openat2() where the process may use it.
#pragma once

#include "records/fdresult.h"

#include <cstdint>
#include <optional>

namespace ombrix {

// Opens path below dirfd as openat() does with flags, resolved by the
// RESOLVE_* rules in resolve. Returns the descriptor or the error; or
// nothing where this process cannot use openat2() at all, and then the
// caller opens its own way. One rule decides that, for every caller: a
// kernel without the call (ENOSYS), a sandbox that refuses it (EPERM, as
// container profiles answer a call they do not know) or a kernel that does
// not know the request (EINVAL, E2BIG). From then on openat2() is not tried
// again in the process. A real EPERM is then met again by the caller's own
// open, so nothing is lost but speed. Thread-safe.
std::optional<FdResult> openat2IfUsable(int dirfd, const char* path, int flags, uint64_t resolve);

}  // namespace ombrix
