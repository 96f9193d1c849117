// SPDX-License-Identifier: MIT
// Marks the library's public API: the shared library is built with hidden
// visibility, so these are the only symbols it exports.
#pragma once

#define OMBRIX_EXPORT __attribute__((visibility("default")))
