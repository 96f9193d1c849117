// SPDX-License-Identifier: MIT
#include "walk/nameorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace ombrix {
namespace {

// Names in the order sortByName gives them, with scratch kept from an
// earlier sort, as a walk keeps it from one folder to the next.
std::vector<std::string> sorted(const std::vector<std::string>& names, std::vector<NameKey>& scratch) {
  std::vector<NameKey> keys;
  keys.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys.push_back(nameKey(names[i], static_cast<uint32_t>(i)));
  sortByName(keys.data(), keys.data() + keys.size(), scratch, [&](const NameKey& a, const NameKey& b) {
    const std::string_view x = names[a.index], y = names[b.index];
    return x.substr(std::min<size_t>(16, x.size())) < y.substr(std::min<size_t>(16, y.size()));
  });
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const NameKey& k : keys) out.push_back(names[k.index]);
  return out;
}

// Byte order, as std::string compares, for few names and for many (sorted
// by their bytes), of every shape that the two numbers of a key make hard:
// one name the start of another, names of 8 and 16 bytes and around them,
// names that share their first sixteen bytes, bytes past 0x7f, and runs of
// digits as in file1234.txt.
TEST(NameOrder, PutsNamesInByteOrderFewOrMany) {
  std::mt19937 random(7);
  const std::string pieces[] = {"", "a", "file", "0123456789abcdef", "\x7f", "\x80", "\xff", "z.txt", "."};
  const auto name = [&] {
    std::string n;
    for (int parts = 1 + static_cast<int>(random() % 4); parts > 0; --parts) n += pieces[random() % std::size(pieces)];
    n += std::to_string(random() % 100000);
    return n.substr(0, 1 + random() % n.size());
  };
  std::vector<NameKey> scratch;
  for (const size_t count :
       {size_t{3}, size_t{100}, nameorder::kRadixFrom - 1, size_t{20000}, nameorder::kRadixFrom, size_t{5000}}) {
    std::set<std::string> unique;
    while (unique.size() < count) unique.insert(name());
    const std::vector<std::string> names(unique.begin(), unique.end());
    std::vector<std::string> shuffled = names;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(sorted(shuffled, scratch), names) << names.size() << " names";
  }
  // Numbered names whose keys differ in an odd number of bytes, as those of
  // a folder that a program filled often do.
  std::vector<std::string> numbered;
  for (int i = 0; i < 5000; ++i) {
    std::string name = std::to_string(100000 + i * 7);
    name[0] = 'f';
    numbered.push_back(name);
  }
  std::vector<std::string> shuffled = numbered;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  EXPECT_EQ(sorted(shuffled, scratch), numbered);
}

}  // namespace
}  // namespace ombrix
