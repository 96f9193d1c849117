// SPDX-License-Identifier: MIT
// Inside the library: the times a file's status holds, as the records give
// them.
#pragma once

#include <QDateTime>

#include <sys/stat.h>

namespace ombrix {

// The time `which` (STATX_ATIME, STATX_MTIME, STATX_CTIME or STATX_BTIME) of
// status, in local time to the millisecond; an invalid date-time when the
// filesystem did not report it. A birth time of exactly the epoch counts as
// not reported.
QDateTime fileTime(const struct statx& status, unsigned which);

}  // namespace ombrix
