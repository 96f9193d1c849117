// SPDX-License-Identifier: MIT
#include "walk/walknode.h"

namespace ombrix {

// A tree listed far ahead of a cancelled walk can be deep: freed level by
// level rather than recursively.
Node::~Node() {
  if (!listing) return;
  std::vector<NodePtr> pending = std::move(listing->children);
  listing.reset();
  while (!pending.empty()) {
    NodePtr node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1 && node->listing) {
      for (NodePtr& child : node->listing->children) pending.push_back(std::move(child));
      node->listing->children.clear();
    }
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
