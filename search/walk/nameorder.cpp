// SPDX-License-Identifier: MIT
#include "walk/nameorder.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace ombrix {

namespace {

uint64_t bigEndian(uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(value);
  return value;
}

}  // namespace

NameKey nameKey(std::string_view name, uint32_t index) {
  const auto word = [&](size_t from) {
    uint64_t value = 0;
    if (name.size() > from) std::memcpy(&value, name.data() + from, std::min<size_t>(8, name.size() - from));
    return bigEndian(value);
  };
  return NameKey{word(0), word(8), index, static_cast<uint16_t>(name.size())};
}

void storeKeyBytes(const NameKey& key, char* out) {
  const uint64_t head = bigEndian(key.head), next = bigEndian(key.next);
  std::memcpy(out, &head, 8);
  std::memcpy(out + 8, &next, 8);
}

namespace nameorder {

namespace {

// Digit 0 is the lowest byte of next, digit 15 the highest of head.
unsigned digit(const NameKey& key, unsigned d) {
  const uint64_t word = d < 8 ? key.next : key.head;
  return static_cast<unsigned>(word >> (8 * (d % 8))) & 0xff;
}

}  // namespace

// Least significant digit first, each digit a stable pass; a digit that
// all keys share needs no pass, and names share many (the zeros past a
// short name's end, a common start).
void radixSort(NameKey* keys, size_t count, std::vector<NameKey>& scratch) {
  constexpr unsigned kDigits = 16;
  std::array<std::array<uint32_t, 256>, kDigits> counts{};
  for (size_t i = 0; i < count; ++i)
    for (unsigned d = 0; d < kDigits; ++d) ++counts[d][digit(keys[i], d)];
  scratch.resize(count);
  NameKey* from = keys;
  NameKey* to = scratch.data();
  for (unsigned d = 0; d < kDigits; ++d) {
    std::array<uint32_t, 256>& histogram = counts[d];
    if (histogram[digit(from[0], d)] == count) continue;
    uint32_t at = 0;
    for (uint32_t& slot : histogram) at += std::exchange(slot, at);
    for (size_t i = 0; i < count; ++i) to[histogram[digit(from[i], d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, count * sizeof(NameKey));
}

}  // namespace nameorder
}  // namespace ombrix
