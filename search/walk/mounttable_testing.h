// SPDX-License-Identifier: MIT
// For tests only: the mount table a walk reads.
#pragma once

#include <QString>

namespace ombrix {

// Makes MountTable::system() read path instead of /proc/self/mountinfo;
// an empty path restores it. For tests, which need a table that names
// their own folders.
void setSystemMountTablePath(const QString& path);

}  // namespace ombrix
