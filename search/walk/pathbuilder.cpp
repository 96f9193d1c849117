// SPDX-License-Identifier: MIT
#include "walk/pathbuilder.h"

namespace ombrix {

const std::string& PathBuilder::pathOf(const Node& node) {
  m_chain.clear();
  const Node* known = nullptr;
  for (const Node* p = &node; p; p = p->parent) {
    if (p->depth < m_stack.size() && m_stack[p->depth].serial == p->serial) {
      known = p;
      break;
    }
    m_chain.push_back(p);
  }
  if (!known) {
    // The root is always the last of the chain.
    m_path = m_root;
    m_stack.assign(1, Level{m_chain.back()->serial, m_path.size()});
    m_chain.pop_back();
  } else {
    m_stack.resize(known->depth + 1);
    m_path.resize(m_stack.back().end);
  }
  // The chain runs from the node up: append it from the top down.
  for (size_t i = m_chain.size(); i-- > 0;) {
    if (m_path.size() != 1 || m_path[0] != '/') m_path += '/';
    m_path += m_chain[i]->name;
    m_stack.push_back(Level{m_chain[i]->serial, m_path.size()});
  }
  return m_path;
}

}  // namespace ombrix
