// SPDX-License-Identifier: MIT
// What every export list a fuzz target gets must satisfy, read the way the
// details window reads it.
#pragma once

#include "binary/exportcollector.h"

#include <ombrix/cexportlist.h>
#include <ombrix/error.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ombrix::fuzz {

// Every entry is read by the same code, so the first and last few of a long
// list cover it; reading each of millions would only slow the search for
// new inputs. Only an unreadable name (Error 321) or the entry where the
// reader stopped (321 for a file cut short, 6 past a ceiling) may raise,
// and a list with such an entry says why. Gives the entries read, with no
// value for those that raised.
inline std::vector<std::optional<QString>> checkExports(const CExportList& list) {
  constexpr int kEnds = 64;
  const int count = list.Count();
  if (count < 0 || uint64_t(count) > ExportCollector::kMaxEntries + 1) std::abort();
  std::vector<std::optional<QString>> names;
  bool raised = false;
  for (int i = 1; i <= count; i = (i == kEnds && count > 2 * kEnds) ? count - kEnds + 1 : i + 1) {
    try {
      names.emplace_back(list.Item(i)->Name());
    } catch (const Error& e) {
      names.emplace_back(std::nullopt);
      raised = true;
      if (e.number() == kInvalidFileFormat) continue;
      if (e.number() == kOverflow && i == count) continue;
      std::fprintf(stderr, "entry %d of %d raised %s\n", i, count, e.what());
      std::abort();
    }
  }
  if (raised && list.problem().isEmpty()) {
    std::fprintf(stderr, "an entry raised and the list does not say why\n");
    std::abort();
  }
  return names;
}

}  // namespace ombrix::fuzz
