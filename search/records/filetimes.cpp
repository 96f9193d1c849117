// SPDX-License-Identifier: MIT
#include "records/filetimes.h"

namespace ombrix {

QDateTime fileTime(const struct statx& status, unsigned which) {
  const struct statx_timestamp* time = nullptr;
  switch (which) {
    case STATX_ATIME: time = &status.stx_atime; break;
    case STATX_MTIME: time = &status.stx_mtime; break;
    case STATX_CTIME: time = &status.stx_ctime; break;
    case STATX_BTIME: time = &status.stx_btime; break;
    default: return QDateTime();
  }
  if ((status.stx_mask & which) == 0) return QDateTime();
  // Filesystems and tools that never set the birth time leave it at the
  // epoch itself, which no file of this system can really have been made at.
  if (which == STATX_BTIME && time->tv_sec == 0 && time->tv_nsec == 0) return QDateTime();
  const qint64 ms = qint64(time->tv_sec) * 1000 + time->tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

}  // namespace ombrix
