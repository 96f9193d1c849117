// SPDX-License-Identifier: MIT
// Inside the library: hashes of paths, component by component, so that the
// hash of a folder's entry follows from the folder's own hash without the
// entry's full path being made.
#pragma once

#include <QHashFunctions>

#include <cstdint>
#include <string_view>

namespace ombrix {

// The hash of "/" (for an absolute path) or of the empty path that starts a
// relative one. Seeded per process, so names cannot be chosen to collide.
inline uint64_t pathHashRoot(bool absolute) {
  const uint64_t seed = static_cast<uint64_t>(QHashSeed::globalSeed());
  return absolute ? seed : seed ^ 0x5bd1e9955bd1e995ull;
}

// The hash of folder + "/" + name from the hash of folder.
inline uint64_t pathHashChild(uint64_t folderHash, std::string_view name) {
  return static_cast<uint64_t>(qHashBits(name.data(), name.size(), static_cast<size_t>(folderHash)));
}

// The hash of a whole path: its components one after the other. Equal paths
// hash equally; a repeated separator is an empty component, so "/a//b" and
// "/a/b" differ, as their texts do.
inline uint64_t pathHash(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  uint64_t hash = pathHashRoot(absolute);
  if (absolute) path.remove_prefix(1);
  if (path.empty()) return hash;
  for (;;) {
    const size_t slash = path.find('/');
    hash = pathHashChild(hash, path.substr(0, slash));
    if (slash == std::string_view::npos) return hash;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace ombrix
