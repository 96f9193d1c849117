// SPDX-License-Identifier: MIT
// For tests only: how large the subtrees taken from the index at once are.
#pragma once

#include <cstddef>

namespace ombrix {

// The most folders a thread takes from the index before it publishes them;
// small ones put the ends of units everywhere in a small tree. 0 restores
// the usual bound. Set it only while no search runs.
void setUnitFolders(size_t folders);

}  // namespace ombrix
