// SPDX-License-Identifier: MIT
#include "walk/walknode.h"

#include <new>
#include <utility>

namespace ombrix {

Subfolders::Subfolders(size_t count) : m_nodes(count > 0 ? new Node[count] : nullptr), m_count(count) {}
Subfolders::Subfolders(Subfolders&& other) noexcept
    : m_nodes(std::move(other.m_nodes)), m_count(std::exchange(other.m_count, 0)) {}
Subfolders& Subfolders::operator=(Subfolders&& other) noexcept {
  m_nodes = std::move(other.m_nodes);
  m_count = std::exchange(other.m_count, 0);
  return *this;
}
Subfolders::~Subfolders() = default;

// A tree listed far ahead of a cancelled walk can be deep: freed level by
// level rather than recursively, as far as memory allows.
Listing::~Listing() {
  if (children.empty()) return;
  std::vector<Subfolders> pending;
  try {
    pending.push_back(std::move(children));
    while (!pending.empty()) {
      Subfolders level = std::move(pending.back());
      pending.pop_back();
      for (Node& node : level)
        if (node.listing && !node.listing->children.empty()) pending.push_back(std::move(node.listing->children));
    }
  } catch (const std::bad_alloc&) {
  }
}

bool comesBefore(const Node* a, const Node* b) {
  // Up to the two ancestors that are siblings; their order decides.
  while (a->depth > b->depth) a = a->parent;
  while (b->depth > a->depth) b = b->parent;
  assert(a != b);
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  return a->index < b->index;
}

}  // namespace ombrix
