// SPDX-License-Identifier: MIT
// Writing the command line's results to standard output.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace ombrix::cli {

// Standard output through a 64 KiB buffer, written in whole blocks to a file
// or a pipe and line by line to a terminal. What is found after a quiet
// spell goes out at once, and flushPending() lets nothing wait longer than
// the caller's turns: so a rare match reaches its reader without waiting
// for a block to fill. A reader that has gone away
// (EPIPE, or a hang-up seen by readerGone()) is no error: it only means that
// nobody wants more, and stopped() then tells the producer to stop. Any
// other write failure is kept in error(). Nothing is written after either.
class Output {
 public:
  Output();
  ~Output();  // flushes
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes);
  void put(char c) {
    if (m_used == kSize) flush();
    m_buffer[m_used++] = c;
  }
  // The end of one result (a line, a record, a block of paths): a terminal
  // shows it now; a file or a pipe gets it now when nothing was written for
  // kQuiet, and else with the next block, at flushPending() or when the
  // buffer is full.
  void endItem() {
    if (m_terminal || Clock::now() - m_lastWrite >= kQuiet) flush();
  }
  // Writes what the buffer holds, if anything: for a caller that comes by
  // every few milliseconds, so that no result waits longer.
  void flushPending() {
    if (m_used > 0) flush();
  }
  void flush();
  // Flushes and raises Error 57 when the output could not be written; a
  // reader that has gone away is no error.
  void finish();

  // Asks the system, without waiting, whether the reader of a pipe or a
  // terminal has gone away; once it has, stopped() is true.
  bool readerGone();

  bool broken() const { return m_broken; }
  int error() const { return m_error; }
  bool stopped() const { return m_broken || m_error != 0; }
  bool terminal() const { return m_terminal; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kSize = size_t{64} * 1024;
  // Results 10 ms apart or more go out one by one; denser ones together,
  // at most a hundred writes a second beside the full blocks. (A millisecond
  // made ten times the writes of a walk of every name into a file.)
  static constexpr auto kQuiet = std::chrono::milliseconds(10);
  char* m_buffer;
  // When the buffer last went out; the first result goes out at once.
  Clock::time_point m_lastWrite = Clock::now() - kQuiet;
  size_t m_used = 0;
  bool m_terminal;
  bool m_broken = false;
  int m_error = 0;
};

}  // namespace ombrix::cli
