// SPDX-License-Identifier: MIT
#include <ombrix/version.h>

namespace ombrix {

// Compiled into the library, so that a program sees the version of the
// library it loaded, not of the headers it was built with.
const char* version() noexcept { return OMBRIX_VERSION_STRING; }

}  // namespace ombrix
