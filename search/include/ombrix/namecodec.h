// SPDX-License-Identifier: MIT
// File names as the library's texts.
#pragma once

#include <ombrix/export.h>

#include <QByteArray>
#include <QString>

#include <string_view>

namespace ombrix {

// File names are bytes; the library's texts are UTF-16. decodeName() keeps
// valid UTF-8 as it is and turns every byte b that is not part of valid
// UTF-8 into the lone surrogate U+DC00 + b (b is 0x80..0xFF). encodeName()
// is its exact inverse, so encodeName(decodeName(x)) == x for every x.
OMBRIX_EXPORT QString decodeName(std::string_view bytes);
OMBRIX_EXPORT QByteArray encodeName(const QString& text);

}  // namespace ombrix
