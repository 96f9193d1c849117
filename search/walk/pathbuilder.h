// SPDX-License-Identifier: MIT
// Inside the library: the full paths of the nodes a listing thread meets.
#pragma once

#include "walk/walknode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// The full path of a node, built by appending to the path of the node the
// same thread built last: a thread mostly lists a folder after its parent.
class PathBuilder {
 public:
  explicit PathBuilder(const std::string& root) : m_root(root) {}

  const std::string& pathOf(const Node& node);

  // Where the path of the node's ancestor at depth ends; valid right after
  // pathOf(node).
  size_t endOf(uint32_t depth) const { return m_stack[depth].end; }

 private:
  struct Level {
    uint64_t serial;
    size_t end;
  };
  const std::string& m_root;
  std::string m_path;
  std::vector<Level> m_stack;
  std::vector<const Node*> m_chain;
};

}  // namespace ombrix
