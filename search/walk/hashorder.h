// SPDX-License-Identifier: MIT
// Inside the library: folders that list their entries in the order of their
// names' hashes.
//
// An indexed ext2/3/4 folder does. A position in one is a hash: any may be
// sought, the entries from there on are those whose hashes are at or above
// it, and the positions rise from one entry to the next. So a huge folder
// can be read in parts at once, each part a range of positions with a
// descriptor of its own.
#pragma once

#include <cstdint>

namespace ombrix {

struct HashOrder {
  uint64_t size = 0;  // the folder's own size in bytes
  uint64_t end = 0;   // above every entry's position; 0: not in hash order
  bool hashed() const { return end != 0; }
};

// What the folder open as fd says of its order; not hashed when it lists
// in another order, or when it cannot say.
HashOrder hashOrderOf(int fd);

// Sets the descriptor fd of a folder in hash order to position; false,
// with errno set by the system, when it cannot be set there.
bool seekFolder(int fd, uint64_t position);

}  // namespace ombrix
