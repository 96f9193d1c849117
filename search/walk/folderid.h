// SPDX-License-Identifier: MIT
// Inside the library: a folder's identity on the system.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace ombrix {

// Bind mounts show one folder in two places; its device and inode tell.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return static_cast<size_t>((static_cast<unsigned long long>(id.ino) * 0x9E3779B97F4A7C15ull) ^
                               static_cast<unsigned long long>(id.dev));
  }
};

}  // namespace ombrix
