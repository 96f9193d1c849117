// SPDX-License-Identifier: MIT
#include "walk/mounttable.h"

#include "walk/mounttable_testing.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/sysmacros.h>
#include <vector>

namespace ombrix {

namespace {

// Turns the text of a mountinfo table into a map from device number to a verdict, local or not,
// and a count of lines. system() picks the path, load() reads that file whole, and parse() splits
// it into lines and fields, asking isLocalType() about each usable line. The lookups at the end
// read only the finished map, so a table is a snapshot: a later mount shows up only in a table
// loaded anew. The path override is the one piece of shared mutable state, and its mutex guards
// it.
constexpr std::string_view kNetworkTypes[] = {
    "nfs",   "nfs4", "cifs",     "smb3",  "smbfs",  "ncpfs", "afs",      "ceph", "glusterfs", "lustre", "9p",
    "davfs", "coda", "orangefs", "pvfs2", "beegfs", "gpfs",  "virtiofs", "shfs", "sshfs",     "afpfs",  "panfs"};

// Remote FUSE filesystems appear as "fuse.<program>".
constexpr std::string_view kNetworkFuse[] = {
    "sshfs",      "rclone",   "s3fs",    "gcsfuse", "glusterfs", "ceph-fuse", "curlftpfs", "davfs2",
    "gvfsd-fuse", "smbnetfs", "httpfs2", "goofys",  "juicefs",   "afpfs-ng",  "onedriver", "moosefs"};

constexpr std::string_view kPseudoTypes[] = {"proc",       "sysfs",   "devtmpfs",   "devpts",  "cgroup",      "cgroup2",
                                             "debugfs",    "tracefs", "securityfs", "bpf",     "configfs",    "pstore",
                                             "efivarfs",   "mqueue",  "hugetlbfs",  "fusectl", "binfmt_misc", "autofs",
                                             "rpc_pipefs", "nsfs",    "selinuxfs",  "smackfs", "apparmorfs",  "devfs",
                                             "usbfs",      "sockfs",  "pipefs",     "resctrl", "nfsd"};

constexpr std::string_view kPseudoFuse[] = {"lxcfs", "portal"};

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// The table's fields, split at single spaces; escapes (\040) are left as
// they are since only the device, type and source are used.
std::vector<std::string_view> fields(std::string_view line) {
  // These views point into line, so they hold only as long as the table's text does.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool parseNumber(std::string_view s, unsigned long& value) {
  // Ten digits hold any 32-bit number (4294967295 at most), and the cap keeps v from overflowing a
  // 64-bit unsigned long. On failure value is left untouched.
  if (s.empty() || s.size() > 10) return false;
  unsigned long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned long>(c - '0');
  }
  value = v;
  return true;
}

std::mutex g_pathMutex;
QString g_systemPath;

}  // namespace

bool MountTable::isLocalType(std::string_view fsType, std::string_view source) {
  if (contains(kNetworkTypes, fsType) || contains(kPseudoTypes, fsType)) return false;
  // Older FUSE programs mount with the bare type "fuse" and their name in
  // the source ("sshfs#host:path").
  if (fsType.substr(0, 5) == "fuse." || fsType == "fuse") {
    // "fuse.sshfs" gives "sshfs". Bare "fuse" has four characters, so min() yields an empty
    // program where substr(5) would throw; the source alone then decides. "fuseblk" never gets
    // here and counts as local.
    const std::string_view program = fsType.substr(std::min<size_t>(5, fsType.size()));
    if (contains(kNetworkFuse, program) || contains(kPseudoFuse, program)) return false;
    // Remote FUSE mounts name their source host:path or //host/share.
    if (source.find(':') != std::string_view::npos || source.substr(0, 2) == "//") return false;
  }
  return true;
}

MountTable MountTable::parse(std::string_view text) {
  MountTable table;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is still parsed: substr() above took all of it, and the empty
    // text ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    const std::vector<std::string_view> f = fields(line);
    if (f.size() < 7) continue;
    // The number of optional fields varies, so the type is found from the separator. In "29 1 8:2
    // / / rw shared:1 - ext4 /dev/sda2 rw" the dash is f[7], the type f[8] and the source f[9].
    // Starting at f[6] skips the six fixed fields.
    const auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    // The distance counts the dash itself: 2 means a type follows, 3 a source as well.
    if (dash == f.end() || f.end() - dash < 2) continue;
    const std::string_view type = *(dash + 1);
    const std::string_view source = f.end() - dash >= 3 ? *(dash + 2) : std::string_view();
    const size_t colon = f[2].find(':');
    unsigned long major = 0, minor = 0;
    if (colon == std::string_view::npos || !parseNumber(f[2].substr(0, colon), major) ||
        !parseNumber(f[2].substr(colon + 1), minor))
      continue;
    // Packed as in st_dev, so that callers can look up what stat() reports.
    const dev_t device = makedev(major, minor);
    const bool local = isLocalType(type, source);
    // One device mounted in several places (bind mounts) keeps the stricter verdict.
    auto [it, inserted] = table.m_devices.emplace(device, Device{local, 1});
    // emplace() leaves an existing entry alone, so a repeated device is merged here: {true, 1} and
    // then a network line give {false, 2}, in either order.
    if (!inserted) it->second = Device{it->second.local && local, it->second.mounts + 1};
  }
  return table;
}

MountTable MountTable::load(const QString& path) {
  QFile file(path);
  // /proc files report no size, so read until the end rather than by size.
  if (!file.open(QIODevice::ReadOnly)) return MountTable();
  const QByteArray text = file.readAll();
  return parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
}

void setSystemMountTablePath(const QString& path) {
  std::lock_guard lock(g_pathMutex);
  g_systemPath = path;
}

MountTable MountTable::system() {
  QString path;
  {
    // Held only for the copy, not while the file is read.
    std::lock_guard lock(g_pathMutex);
    path = g_systemPath;
  }
  return load(path.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : path);
}

bool MountTable::isLocal(dev_t device) const {
  const auto it = m_devices.find(device);
  // After a failed load the map is empty, so every device counts as local.
  return it == m_devices.end() || it->second.local;
}

std::optional<bool> MountTable::verdict(dev_t device) const {
  const auto it = m_devices.find(device);
  // Keeps apart what isLocal() merges: unlisted, and listed as local.
  if (it == m_devices.end()) return std::nullopt;
  return it->second.local;
}

unsigned MountTable::mounts(dev_t device) const {
  const auto it = m_devices.find(device);
  return it == m_devices.end() ? 0 : it->second.mounts;
}

}  // namespace ombrix
