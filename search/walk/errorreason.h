// SPDX-License-Identifier: MIT
// Inside the library: the reason that events give with an error number.
#pragma once

#include <QString>

#include <cstring>

namespace ombrix {

// The system's text for error (an errno value), in the locale's language.
inline QString errorReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace ombrix
