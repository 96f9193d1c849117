// SPDX-License-Identifier: MIT
#include "walk/devicemounts.h"

#include "treefixture.h"
#include "walk/mounttable_testing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <sys/sysmacros.h>

namespace ombrix {
namespace {

using test::TreeFixture;

// Replaces the whole file. The text is sure to be on disk only once the QFile closes, at the end
// of this function, so a table is complete when the call returns. A failed ASSERT_TRUE leaves this
// helper only; the calling test goes on.
void writeTable(const std::string& path, const std::string& text) {
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.data(), static_cast<qint64>(text.size()));
}

TEST(DeviceMounts, RepeatsWhereTheTableShowsADeviceOtherThanOnce) {
  TreeFixture dir;
  const std::string table = dir.path("mountinfo");
  writeTable(table,
             "29 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
             "30 29 8:2 / /home rw - ext4 /dev/sda2 rw\n"
             "31 29 8:2 /alice/shared /srv/shared rw - ext4 /dev/sda2 rw\n");
  // Set before the DeviceMounts is made, so that it can only ever read this table and not the
  // system's.
  setSystemMountTablePath(QString::fromStdString(table));
  DeviceMounts mounts;
  // Mounted since the table was read: found once read again.
  writeTable(table,
             "29 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
             "30 29 8:2 / /home rw - ext4 /dev/sda2 rw\n"
             "31 29 8:2 /alice/shared /srv/shared rw - ext4 /dev/sda2 rw\n"
             "32 29 8:3 / /mnt/usb rw - vfat /dev/sdb1 rw\n");
  struct Case {
    unsigned major, minor;
    bool repeats;
    const char* what;
  };
  // One object answers all of these in order. Only exactly one line gives false: 8:2 has two and
  // 0:99 none, so both may repeat. 8:1 comes back last, to show its answer outlives the second
  // reading.
  const Case cases[] = {{8, 1, false, "mounted once"},
                        {8, 2, true, "also bind-mounted"},
                        {8, 3, false, "mounted after the first read"},
                        {0, 99, true, "in no table: a btrfs subvolume, say"},
                        {8, 1, false, "asked again"}};
  for (const Case& c : cases) EXPECT_EQ(mounts.mayRepeat(makedev(c.major, c.minor)), c.repeats) << c.what;
  setSystemMountTablePath(QString());
}

}  // namespace
}  // namespace ombrix
