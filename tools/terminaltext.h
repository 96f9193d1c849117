// SPDX-License-Identifier: MIT
// Names as a reader of the output may see them.
#pragma once

#include <string>
#include <string_view>

namespace ombrix::cli {

// How much of a name the output keeps as it is.
enum class Shown {
  // Every byte as it is: for files and pipes, which get names exactly.
  Bytes,
  // Every C0 control character and DEL as '?', so that no name breaks its
  // line; every other byte as it is.
  Lines,
  // For a terminal: also every C1 control character, every bidirectional
  // override or isolate (U+202A to U+202E, U+2066 to U+2069) and every
  // byte that is not part of well-formed UTF-8 as '?', one for each
  // character or byte, so that no name can move the cursor, retitle the
  // window or reorder what the terminal shows.
  Terminal,
};

// Appends bytes, a name or a message, to out as how says.
void appendShown(std::string& out, std::string_view bytes, Shown how);

}  // namespace ombrix::cli
