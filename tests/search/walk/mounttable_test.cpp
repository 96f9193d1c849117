// SPDX-License-Identifier: MIT
#include "walk/mounttable.h"

#include "treefixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ombrix {
namespace {

// One device number, the verdict expected for it, and the text that names the case when it fails.
struct DeviceCase {
  unsigned major, minor;
  bool local;
  const char* what;
};

// A failure is reported at the line in this helper, whichever test called it, so the text in what
// tells the cases apart. EXPECT_EQ lets the remaining cases run.
void expectVerdicts(const MountTable& table, std::initializer_list<DeviceCase> cases) {
  for (const DeviceCase& c : cases) EXPECT_EQ(table.isLocal(makedev(c.major, c.minor)), c.local) << c.what;
}

TEST(MountTable, ClassifiesADesktopTable) {
  const MountTable table = MountTable::load(test::fixturePath("mountinfo-desktop"));
  // An empty table calls every device local, so without this stop the local cases below would pass
  // with nothing read.
  ASSERT_FALSE(table.empty());
  // The major number alone decides nothing: 0:39 (tmpfs) is local and 0:40 (nfs4) is not. The last
  // case has no line at all and counts as local.
  const DeviceCase cases[] = {
      {259, 2, true, "ext4 root"},
      {259, 3, true, "ext4 home, also bind-mounted"},
      {259, 1, true, "vfat EFI"},
      {0, 38, true, "btrfs"},
      {0, 39, true, "tmpfs /tmp"},
      {8, 17, true, "fuseblk USB stick"},
      {8, 18, true, "exfat card"},
      {7, 0, true, "squashfs"},
      {0, 48, true, "local FUSE"},
      {0, 49, true, "overlay"},
      {0, 40, false, "nfs4"},
      {0, 41, false, "cifs"},
      {0, 43, false, "gvfsd-fuse"},
      {0, 44, false, "document portal"},
      {0, 45, false, "sshfs"},
      {0, 46, false, "9p"},
      {0, 47, false, "rclone"},
      {0, 50, false, "ceph"},
      {0, 51, false, "glusterfs"},
      {0, 21, false, "sysfs"},
      {0, 22, false, "proc"},
      {0, 5, false, "devtmpfs"},
      {0, 23, false, "devpts"},
      {0, 28, false, "cgroup2"},
      {0, 32, false, "autofs"},
      {0, 7, false, "debugfs"},
      {0, 12, false, "tracefs"},
      {0, 6, false, "securityfs"},
      {0, 31, false, "bpf"},
      {0, 19, false, "configfs"},
      {0, 999, true, "not in the table"},
  };
  for (const DeviceCase& c : cases) EXPECT_EQ(table.isLocal(makedev(c.major, c.minor)), c.local) << c.what;
}

// A device that several lines name, by bind mounts or a filesystem
// mounted over itself, is local only when every line says so, whatever the
// order of the lines.
TEST(MountTable, SeveralLinesOfOneDeviceTakeTheStrictestVerdict) {
  const MountTable table = MountTable::load(test::fixturePath("mountinfo-overlapping"));
  ASSERT_FALSE(table.empty());
  // The line that is not local stands last for 0:60, first for 0:61 and in the middle for 0:62, so
  // a table that kept only the first or the last line of a device would fail at least one of them.
  expectVerdicts(table, {
                            {0, 60, false, "ext4, then nfs4 on the last line"},
                            {0, 61, false, "cifs on the first line, then ext4 twice"},
                            {0, 62, false, "proc between two xfs lines"},
                            {0, 63, true, "xfs on both lines"},
                            {259, 2, true, "one ext4 line"},
                        });
}

// Each line counts as a place where its device is mounted.
TEST(MountTable, CountsTheLinesOfEachDevice) {
  const MountTable table = MountTable::load(test::fixturePath("mountinfo-overlapping"));
  struct Case {
    unsigned major, minor, mounts;
  };
  // Lines count whatever their verdict: 0:61 has one cifs and two ext4 lines, which makes 3. A
  // device without a line gives 0, though isLocal() calls it local.
  for (const Case c :
       {Case{259, 2, 1}, Case{0, 60, 2}, Case{0, 61, 3}, Case{0, 62, 3}, Case{0, 63, 2}, Case{0, 999, 0}})
    EXPECT_EQ(table.mounts(makedev(c.major, c.minor)), c.mounts) << c.major << ":" << c.minor;
}

// A FUSE program the table does not know by name is told by its source: a
// remote one names host:path or //host/share, a local one a path.
TEST(MountTable, UnknownFuseProgramsAreRemoteByTheirSource) {
  const MountTable table = MountTable::load(test::fixturePath("mountinfo-overlapping"));
  // For 0:67 the type is plain fuse and names no program, so only the source can tell; the
  // host:path form is found there behind the sshfs# prefix.
  expectVerdicts(table, {
                            {0, 64, false, "fuse.nasmount from nas:/volume1"},
                            {0, 65, false, "fuse.sharemount from //fileserver/office"},
                            {0, 66, false, "fuse.remotedir from user@host:/path"},
                            {0, 67, false, "plain fuse from sshfs#user@host:/path"},
                            {0, 68, true, "fuse.vaultfs from a folder"},
                            {0, 69, true, "fuse.archivemount from a file"},
                        });
}

TEST(MountTable, SkipsMalformedLines) {
  const MountTable table = MountTable::load(test::fixturePath("mountinfo-malformed"));
  EXPECT_TRUE(table.isLocal(makedev(259, 2)));
  // A device without a line would be local, so false here proves that this line was read in spite
  // of the malformed ones.
  EXPECT_FALSE(table.isLocal(makedev(0, 40)));
  EXPECT_TRUE(table.isLocal(makedev(0, 22))) << "a line without a type says nothing";
}

TEST(MountTable, MissingTableCountsEverythingLocal) {
  const MountTable table = MountTable::load(QStringLiteral("/nonexistent/mountinfo"));
  EXPECT_TRUE(table.empty());
  // The desktop table has proc at 0:22 and calls it not local; with no table to say so, the same
  // number is local.
  EXPECT_TRUE(table.isLocal(makedev(0, 22)));
}

TEST(MountTable, ReadsThisSystemsTable) {
  const MountTable table = MountTable::system();
  ASSERT_FALSE(table.empty());
  struct stat st;
  // Both paths lie on kernel filesystems, proc and sysfs. Since unlisted devices count as local,
  // false shows that the running system's table was read and that its device numbers match those
  // stat() gives.
  ASSERT_EQ(::stat("/proc/self", &st), 0);
  EXPECT_FALSE(table.isLocal(st.st_dev));
  ASSERT_EQ(::stat("/sys/kernel", &st), 0);
  EXPECT_FALSE(table.isLocal(st.st_dev));
}

}  // namespace
}  // namespace ombrix
