// SPDX-License-Identifier: MIT
// Inside the library: patterns for the names that files export.
#pragma once

#include "binary/exportnamefilter.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// One or more wildcard patterns separated by ';', each trimmed of the spaces
// around it, with '*' and '?' as in name patterns; but case counts, and a
// name is compared as the file stores it, as symbols are. A name that is
// not UTF-8 is matched as decodeName() shows it. Immutable once made, so
// one instance may be shared between threads.
class SymbolPattern final : public ExportNameFilter {
 public:
  // Raises Error 5 when any of the patterns is empty after trimming.
  explicit SymbolPattern(const QString& patterns);

  bool keeps(std::string_view name) const override { return matches(name); }
  // The patterns' bytes, when none has a wildcard.
  std::span<const std::string> onlyNames() const override { return m_literals; }
  bool matches(std::string_view name) const;

 private:
  struct Glob {
    std::string bytes;       // the pattern as bytes (encodeName)
    std::u32string points;   // its code points; kGlobStar / kGlobAny for wildcards
    bool literal = false;    // no wildcards: the name's bytes must be these
    bool asciiOnly = false;  // bytes is ASCII, so an ASCII name is matched by bytes
  };
  std::vector<Glob> m_globs;
  std::vector<std::string> m_literals;
};

}  // namespace ombrix
