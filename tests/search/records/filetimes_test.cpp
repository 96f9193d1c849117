// SPDX-License-Identifier: MIT
// The times of a file's status as a record gives them.
#include "records/filetimes.h"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

// One row of the table: statusWith builds a status from mask, seconds and nanoseconds, and the
// test asks fileTime for the time that which selects.
struct TimeCase {
  const char* what;
  unsigned which;  // the time asked for
  unsigned mask;   // what the filesystem reported
  qint64 seconds;
  unsigned nanoseconds;
  qint64 expectedMs;  // since the epoch, UTC; kAbsent for no time
};

// Marks a row whose time must be invalid. It can't be 0 or -1, since the epoch and times before it
// are valid results.
constexpr qint64 kAbsent = INT64_MIN;

// Gives all four timestamps the same value, so mask alone says which of them count as reported.
struct statx statusWith(const TimeCase& c) {
  struct statx status {};
  status.stx_mask = c.mask;
  struct statx_timestamp* times[] = {&status.stx_atime, &status.stx_mtime, &status.stx_ctime, &status.stx_btime};
  for (struct statx_timestamp* t : times) {
    t->tv_sec = c.seconds;
    t->tv_nsec = c.nanoseconds;
  }
  return status;
}

TEST(FileTime, LocalToTheMillisecondWithNoBirthAtTheEpoch) {
  constexpr unsigned kAll = STATX_BASIC_STATS | STATX_BTIME;
  // Nanoseconds count forward from the second, even before the epoch: -1 s and 500000000 ns make
  // -1000 + 500 = -500 ms. Fractions of a millisecond are dropped, not rounded: 500999999 ns gives
  // 500 ms. Zero means absent only for the birth time.
  const TimeCase cases[] = {
      {"birth time at the epoch", STATX_BTIME, kAll, 0, 0, kAbsent},
      {"birth time not reported", STATX_BTIME, STATX_BASIC_STATS, 981173106, 789000000, kAbsent},
      {"birth time", STATX_BTIME, kAll, 981173106, 789000000, 981173106789},
      {"birth time a millisecond after the epoch", STATX_BTIME, kAll, 0, 1000000, 1},
      {"birth time a second after the epoch", STATX_BTIME, kAll, 1, 0, 1000},
      {"birth time before the epoch", STATX_BTIME, kAll, -1, 500000000, -500},
      {"access time at the epoch", STATX_ATIME, kAll, 0, 0, 0},
      {"write time at the epoch", STATX_MTIME, kAll, 0, 0, 0},
      {"write time", STATX_MTIME, kAll, 946684799, 500999999, 946684799500},
      {"write time not reported", STATX_MTIME, STATX_BTIME, 946684799, 0, kAbsent},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QDateTime time = fileTime(statusWith(c), c.which);
    if (c.expectedMs == kAbsent) {
      EXPECT_FALSE(time.isValid());
    } else {
      // An invalid time ends the whole test here, leaving later rows unchecked.
      ASSERT_TRUE(time.isValid());
      EXPECT_EQ(time.toMSecsSinceEpoch(), c.expectedMs);
      EXPECT_EQ(time.timeSpec(), Qt::LocalTime);
    }
  }
}

}  // namespace
}  // namespace ombrix
