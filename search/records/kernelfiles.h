// SPDX-License-Identifier: MIT
// Inside the library: files that the kernel makes up as they are read.
#pragma once

namespace ombrix {

// Whether the file or folder open as fd is on a filesystem whose files the
// kernel makes up as they are read (proc, sysfs, debugfs, tracefs, cgroup,
// bpf and the like): reading one runs kernel code, can take what another
// reader was waiting for (/proc/kmsg) or block, and tells nothing about a
// type or what it exports. False when the system cannot say.
bool madeOnReading(int fd);

}  // namespace ombrix
