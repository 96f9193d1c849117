// SPDX-License-Identifier: MIT
// Inside the library: which kinds of filesystem are local drives.
#pragma once

namespace ombrix {

// Whether the filesystem that fd is on is of a local kind, as the system
// reports it: not a network or pseudo filesystem. For a device that no
// mount table lists; a failure to ask counts as local.
bool isLocalFilesystem(int fd);

}  // namespace ombrix
