// SPDX-License-Identifier: MIT
// For tests only: what a walk reads as a folder's entries.
#pragma once

#include <cstddef>

namespace ombrix {

// Reads folder entries as getdents64 does; tests replace it to see a
// filesystem that reports no entry types, to change the tree between
// listing a folder and opening its subfolders, or to fail part-way.
// nullptr restores getdents64. Set it only while no search runs.
using DirentReader = long (*)(int fd, void* buffer, size_t size);
void setDirentReader(DirentReader reader);
// Whether a test's reader stands in for getdents64 now.
bool direntReaderReplaced();

}  // namespace ombrix
