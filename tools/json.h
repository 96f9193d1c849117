// SPDX-License-Identifier: MIT
// Names and texts as JSON strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ombrix::cli {

// Appends a name's bytes to out as a JSON string, quotes included. UTF-8
// goes out as it is, but quotes, backslashes, every control character (C0,
// DEL, C1) and the bidirectional overrides and isolates are escaped, so
// that the line is valid JSON and safe to show; each byte that is not part
// of well-formed UTF-8 becomes the escape \udc80 to \udcff of its value,
// the lone surrogate that decodeName() makes of it, so that the name can be
// told exactly.
void appendJsonString(std::string& out, std::string_view bytes);

// The same for a text, as the bytes it stands for (encodeName).
void appendJsonString(std::string& out, const QString& text);

}  // namespace ombrix::cli
