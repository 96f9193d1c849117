// SPDX-License-Identifier: MIT
// Inside the library: putting a folder's names in byte order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ombrix {

// A name as two numbers, its bytes 0-7 and 8-15 read as big-endian (the
// bytes past its end as zeros), so that most comparisons of two names
// touch neither: names that share their first eight bytes (file1234...)
// are common. index says which name it stands for, length how long it is:
// a name of up to kKeyBytes is all in the key.
struct NameKey {
  uint64_t head;
  uint64_t next;
  uint32_t index;
  uint16_t length;
};

constexpr size_t kKeyBytes = 16;

// name is at most 65,535 bytes (a file name is at most 255).
NameKey nameKey(std::string_view name, uint32_t index);

// Stores the key's first kKeyBytes bytes of its name at out, which has room
// for all of them: the whole name when its length is at most kKeyBytes,
// followed by zeros.
void storeKeyBytes(const NameKey& key, char* out);

// Sorts [first, last) in byte order of the names: on head and next, and
// where both are equal (names that share their first sixteen bytes), by
// restBefore(a, b) on the rest of the two names. scratch holds as many keys
// while it works. Many keys are sorted by their bytes (a radix sort) rather
// than by comparisons: the 75,000 matches of a folder of 300,000 files in
// 1.9 ms rather than 6.5 ms.
template <typename RestBefore>
void sortByName(NameKey* first, NameKey* last, std::vector<NameKey>& scratch, RestBefore restBefore);

namespace nameorder {
// Past this many keys the radix sort pays for its counts: measured, it
// took twice std::sort's time for 2,048 names and half for 8,192.
constexpr size_t kRadixFrom = 4096;
// Sorts on head and next alone; the order of equal keys is kept.
void radixSort(NameKey* keys, size_t count, std::vector<NameKey>& scratch);
}  // namespace nameorder

template <typename RestBefore>
void sortByName(NameKey* first, NameKey* last, std::vector<NameKey>& scratch, RestBefore restBefore) {
  const auto before = [&](const NameKey& a, const NameKey& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    return restBefore(a, b);
  };
  const auto count = static_cast<size_t>(last - first);
  if (count < nameorder::kRadixFrom) {
    std::sort(first, last, before);
    return;
  }
  nameorder::radixSort(first, count, scratch);
  // Runs of names that share their first sixteen bytes, by the rest.
  for (NameKey* run = first; run != last;) {
    NameKey* end = run + 1;
    while (end != last && end->head == run->head && end->next == run->next) ++end;
    if (end - run > 1) std::sort(run, end, before);
    run = end;
  }
}

}  // namespace ombrix
