// SPDX-License-Identifier: MIT
#include "terminaltext.h"

#include "utf8.h"

namespace ombrix::cli {

// Copies a name to the output, putting '?' where the chosen form does not let a byte or character
// through. Printable ASCII is copied in runs; what stops a run is settled as one byte or one UTF-8
// sequence, and the scan then goes on behind it.
void appendShown(std::string& out, std::string_view bytes, Shown how) {
  if (how == Shown::Bytes) {
    out.append(bytes);
    return;
  }
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Runs of printable ASCII, which most names are, go out whole.
    size_t run = i;
    while (run < n && static_cast<unsigned char>(bytes[run]) >= 0x20 && static_cast<unsigned char>(bytes[run]) < 0x7f)
      ++run;
    out.append(bytes.substr(i, run - i));
    if (run == n) break;
    i = run;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += '?';
      ++i;
      continue;
    }
    if (how == Shown::Lines) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t length = utf8::sequenceAt(bytes, i, c);
    if (length == 0) {
      out += '?';
      ++i;
    } else {
      if (utf8::steersTerminal(c))
        out += '?';
      else
        out.append(bytes.substr(i, length));
      i += length;
    }
  }
}

}  // namespace ombrix::cli
