// SPDX-License-Identifier: MIT
/// \file
/// The version of the Ombrix headers a program is built with, and of the
/// library it runs with.
#pragma once

#include <ombrix/export.h>

/// The major number of the headers' version: 0 while the API may still
/// change from one minor version to the next.
#define OMBRIX_VERSION_MAJOR 0
/// The minor number of the headers' version.
#define OMBRIX_VERSION_MINOR 1
/// The patch number of the headers' version.
#define OMBRIX_VERSION_PATCH 0
/// The headers' version as text, "MAJOR.MINOR.PATCH".
#define OMBRIX_VERSION_STRING "0.1.0"

/// Makes one number of a version, which compares as the version does: for
/// \#if OMBRIX_VERSION_NUMBER >= OMBRIX_VERSION_CHECK(0, 2, 0). Each part
/// must be below 256.
#define OMBRIX_VERSION_CHECK(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
/// The headers' version as one number, made by OMBRIX_VERSION_CHECK().
#define OMBRIX_VERSION_NUMBER OMBRIX_VERSION_CHECK(OMBRIX_VERSION_MAJOR, OMBRIX_VERSION_MINOR, OMBRIX_VERSION_PATCH)

namespace ombrix {

/// Returns the version of the library the program runs with, as text in
/// the form of OMBRIX_VERSION_STRING. It differs from that macro when the
/// program was built with other headers than the installed library's: a
/// library of the same soname is newer (or older) within one ABI.
///
/// The text is static and never freed. Safe to call from any thread, also
/// before a QCoreApplication exists; raises nothing.
OMBRIX_EXPORT const char* version() noexcept;

}  // namespace ombrix
