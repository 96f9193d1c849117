// SPDX-License-Identifier: MIT
// Inside the library: what opening something gave.
#pragma once

#include "records/uniquefd.h"

#include <cerrno>
#include <utility>

namespace ombrix {

// A descriptor, owned, or the system's error number when there is none.
// The library's own open calls return this, never -1 with errno set: the
// reason travels with the result, so that closing something on the way
// cannot change it.
class FdResult {
 public:
  explicit FdResult(UniqueFd fd) : m_fd(std::move(fd)), m_error(m_fd.valid() ? 0 : EBADF) {}
  // The result of a system call that has just returned fd: the descriptor,
  // or errno as it is now.
  static FdResult ofCall(int fd) { return fd >= 0 ? FdResult(UniqueFd(fd)) : failure(errno); }
  static FdResult failure(int error) { return FdResult(UniqueFd(), error); }

  bool ok() const { return m_fd.valid(); }
  // 0 when ok().
  int error() const { return m_error; }
  int get() const { return m_fd.get(); }
  UniqueFd take() { return std::move(m_fd); }

 private:
  FdResult(UniqueFd fd, int error) : m_fd(std::move(fd)), m_error(error) {}

  UniqueFd m_fd;
  int m_error;
};

}  // namespace ombrix
