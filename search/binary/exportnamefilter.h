// SPDX-License-Identifier: MIT
// Inside the library: which export names a binary reader keeps.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ombrix {

// Decides which names an export table keeps, for a reader that wants only
// some of them: a search for the files that export a name. Called on the
// reader's thread; it must be safe to call from several readers at once.
class ExportNameFilter {
 public:
  // name as the file stores it.
  virtual bool keeps(std::string_view name) const = 0;

  // The names it keeps, when it keeps only these few: then a reader may
  // compare each name with them where the file holds it, without reading
  // it whole. Empty when it keeps names by a rule.
  virtual std::span<const std::string> onlyNames() const { return {}; }

 protected:
  ~ExportNameFilter() = default;
};

}  // namespace ombrix
