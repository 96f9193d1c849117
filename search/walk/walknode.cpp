// SPDX-License-Identifier: MIT
#include "walk/walknode.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace ombrix {

Subfolders::Subfolders(size_t count) {
  if (count == 0) return;
  if (count > (SIZE_MAX - alignof(Node)) / sizeof(Node)) throw std::bad_alloc();
  size_t space = count * sizeof(Node) + alignof(Node) - 1;
  m_block = std::malloc(space);
  if (!m_block) throw std::bad_alloc();
  void* at = m_block;
  m_nodes = static_cast<Node*>(std::align(alignof(Node), count * sizeof(Node), at, space));
  // Making a node allocates nothing, so nothing here can throw.
  for (size_t i = 0; i < count; ++i) new (m_nodes + i) Node();
  m_count = count;
}

Subfolders::Subfolders(Subfolders&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)),
      m_nodes(std::exchange(other.m_nodes, nullptr)),
      m_count(std::exchange(other.m_count, 0)) {}

Subfolders& Subfolders::operator=(Subfolders&& other) noexcept {
  if (this == &other) return *this;
  clear();
  m_block = std::exchange(other.m_block, nullptr);
  m_nodes = std::exchange(other.m_nodes, nullptr);
  m_count = std::exchange(other.m_count, 0);
  return *this;
}

void Subfolders::clear() noexcept {
  for (size_t i = m_count; i-- > 0;) m_nodes[i].~Node();
  std::free(m_block);
  m_block = nullptr;
  m_nodes = nullptr;
  m_count = 0;
}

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
