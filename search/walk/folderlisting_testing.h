// SPDX-License-Identifier: MIT
// For tests only: what a walk reads as a folder's entries.
#pragma once

#include "walk/hashorder.h"

#include <cstddef>
#include <cstdint>

namespace ombrix {

// Reads folder entries as getdents64 does; tests replace it to see a
// filesystem that reports no entry types, to change the tree between
// listing a folder and opening its subfolders, or to fail part-way.
// nullptr restores getdents64. Set it only while no search runs.
using DirentReader = long (*)(int fd, void* buffer, size_t size);
void setDirentReader(DirentReader reader);
// Whether a test's reader stands in for getdents64 now.
bool direntReaderReplaced();

// How a walk learns whether a folder lists in hash order and seeks in one
// (hashorder.h); tests replace both to read a made-up huge folder in parts
// on any filesystem. nullptr restores the system's. Set them only while no
// search runs.
using HashOrderProbe = HashOrder (*)(int fd);
using FolderSeeker = bool (*)(int fd, uint64_t position);
void setFolderOrder(HashOrderProbe probe, FolderSeeker seeker);

}  // namespace ombrix
