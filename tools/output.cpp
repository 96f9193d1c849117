// SPDX-License-Identifier: MIT
#include "output.h"

#include "messages.h"

#include <ombrix/error.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace ombrix::cli {

// Gathers results in one fixed block and passes them to standard output. flush() empties the block
// and keeps the first failure, after which stopped() is true and write() drops what it is given. A
// caller that wants a failure raised must call finish(), since the destructor flushes without
// reporting one.
Output::Output() : m_buffer(new char[kSize]), m_terminal(::isatty(STDOUT_FILENO) == 1) {}

Output::~Output() {
  flush();
  delete[] m_buffer;
}

void Output::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_used == kSize) flush();
    if (stopped()) return;
    const size_t n = std::min(bytes.size(), kSize - m_used);
    std::memcpy(m_buffer + m_used, bytes.data(), n);
    m_used += n;
    bytes.remove_prefix(n);
  }
}

void Output::flush() {
  if (m_used > 0) m_lastWrite = Clock::now();
  size_t done = 0;
  while (done < m_used && !stopped()) {
    // A short write moves done on and the loop sends the rest; after EINTR the same bytes are
    // tried again.
    const ssize_t n = ::write(STDOUT_FILENO, m_buffer + done, m_used - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno == EPIPE) {
      m_broken = true;
    } else if (errno != EINTR) {
      m_error = errno;
    }
  }
  // Emptied even after a failure, so that put() finds room once it has flushed.
  m_used = 0;
}

void Output::finish() {
  flush();
  if (m_error != 0)
    throw Error(kDeviceIOError, Messages::tr("cannot write the output: %1").arg(systemReason(m_error)), kProgramSource);
}

bool Output::readerGone() {
  if (stopped()) return m_broken;
  // A pipe whose reader has closed reports POLLERR to its writer, a
  // terminal that has gone reports POLLHUP; a file reports neither.
  pollfd out = {STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP))) m_broken = true;
  return m_broken;
}

}  // namespace ombrix::cli
