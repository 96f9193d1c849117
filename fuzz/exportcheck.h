// SPDX-License-Identifier: MIT
// What every export list a fuzz target gets must satisfy, read the way the
// details window reads it.
#pragma once

#include "binary/exportcollector.h"
#include "match/symbolpattern.h"

#include <ombrix/cexportlist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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

// A reader with a filter keeps exactly the names of the whole list that the
// filter keeps, in the same order: for a wildcard that keeps every name,
// and for the list's first name as the one name kept. read(filter) reads
// the same file with that filter. Only for a small list read whole: past a
// ceiling the two readings may stop at different names.
template <class Read>
void checkFilters(const CExportList& whole, Read read) {
  if (!whole.problem().isEmpty() || whole.Count() > 256) return;
  std::vector<std::string> names;
  for (int i = 1; i <= whole.Count(); ++i) names.push_back(encodeName(whole.Item(i)->Name()).toStdString());
  const auto expect = [&](const QString& text) {
    const SymbolPattern pattern(text);
    const std::shared_ptr<CExportList> kept = read(&pattern);
    std::vector<std::string> expected, got;
    for (const std::string& name : names)
      if (pattern.matches(name)) expected.push_back(name);
    for (int i = 1; i <= kept->Count(); ++i) got.push_back(encodeName(kept->Item(i)->Name()).toStdString());
    if (got != expected) {
      std::fprintf(stderr, "a filter kept %zu names where %zu match\n", got.size(), expected.size());
      std::abort();
    }
  };
  expect(QStringLiteral("*"));
  if (names.empty()) return;
  const QString first = decodeName(names.front());
  // Only a name that reads as a pattern of itself: no wildcards or ';', and
  // nothing that trimming would take off.
  if (!first.isEmpty() && first.trimmed() == first && !first.contains(u'*') && !first.contains(u'?') &&
      !first.contains(u';'))
    expect(first);
}

}  // namespace ombrix::fuzz
