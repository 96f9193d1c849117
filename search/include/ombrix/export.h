// SPDX-License-Identifier: MIT
/// \file
/// Marks the library's public API.
#pragma once

/// Gives a class or function default visibility. The library is built with
/// hidden visibility, so what carries this mark is all that libombrix.so
/// exports, and all that a program may link against.
#define OMBRIX_EXPORT __attribute__((visibility("default")))

/// Ombrix: searching folders for files by name, and describing a file: its
/// status, type, version and exported names.
///
/// Start with CFileSearch. Failures are Error exceptions, with the numbers
/// of ErrorNumber. Texts are QString; file names that are not UTF-8 pass
/// through them unchanged (see decodeName()).
///
/// Unless its comment says otherwise, an object of the library is for one
/// thread at a time; separate objects may be used on separate threads. A
/// search lists folders on threads of its own, but every call it makes into
/// the caller's code comes on the thread that called CFileSearch::Search().
namespace ombrix {}
