// SPDX-License-Identifier: MIT
// Inside the library: the file version a PE image's resources hold.
#pragma once

#include "binary/peimage.h"

#include <QString>

#include <array>

namespace ombrix::pe {

// The file version of the first version resource, or four empty texts.
std::array<QString, 4> readVersion(const Image& image);

}  // namespace ombrix::pe
