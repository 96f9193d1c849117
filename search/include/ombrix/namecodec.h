// SPDX-License-Identifier: MIT
/// \file
/// File names as the library's texts, and back.
#pragma once

#include <ombrix/export.h>

#include <QByteArray>
#include <QString>

#include <string_view>

namespace ombrix {

/// Returns the file name bytes as text. Well-formed UTF-8 becomes the
/// characters it encodes. Every other byte b (0x80 to 0xFF: a stray
/// continuation byte, a cut-short sequence, an overlong form, an encoded
/// surrogate or a code point above U+10FFFF) becomes the lone surrogate
/// U+DC00 + b, so that no name is lost or merged with another.
///
/// Every path and name the library hands out is made this way. Safe to
/// call from any thread; raises nothing but std::bad_alloc.
OMBRIX_EXPORT QString decodeName(std::string_view bytes);

/// Returns the bytes of the file name text: the exact inverse of
/// decodeName(), so encodeName(decodeName(x)) == x for every x. Each of
/// U+DC80 to U+DCFF becomes the one byte it stands for; any other lone
/// surrogate becomes U+FFFD; everything else is encoded as UTF-8, so
/// decodeName(encodeName(t)) == t for every t without lone surrogates.
///
/// Use it to reach a file the library named with the system's own calls.
/// Safe to call from any thread; raises nothing but std::bad_alloc.
OMBRIX_EXPORT QByteArray encodeName(const QString& text);

}  // namespace ombrix
