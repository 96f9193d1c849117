// SPDX-License-Identifier: MIT
// Inside the library: which entries of a folder a walk wants.
#pragma once

#include "records/filerecord.h"
#include "walk/namepattern.h"

#include <cstdint>
#include <string_view>

namespace ombrix {

// Decides, on the listing threads, for each entry as its folder's listing
// reads it, whether the walk reports it (a match) and whether it enters it
// (a subfolder). Immutable, so the threads of a walk share one.
class EntryChoice {
 public:
  enum Role : uint8_t { Ignore = 0, Match = 1, Enter = 2 };

  // The pattern must outlive the choice.
  EntryChoice(const NamePattern& pattern, bool enterFolders) : m_pattern(pattern), m_enter(enterFolders) {}

  // Whether an entry named name may be wanted at all, before its kind is
  // known: an entry that may not is never looked up.
  bool mayWant(std::string_view name) const { return m_enter || m_pattern.matches(name); }

  // The roles of the entry named name, of kind. Folders are entered, never
  // reported; links to folders are reported, never entered.
  uint8_t roleOf(std::string_view name, EntryKind kind) const {
    if (kind == EntryKind::Folder) return m_enter ? Enter : Ignore;
    return m_pattern.matches(name) ? Match : Ignore;
  }

 private:
  const NamePattern& m_pattern;
  bool m_enter;
};

}  // namespace ombrix
