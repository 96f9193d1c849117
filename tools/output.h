// SPDX-License-Identifier: MIT
// Writing the command line's results to standard output.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>

namespace ombrix::cli {

// Standard output through a 64 KiB buffer. A reader that has gone away
// (EPIPE) is no error: it only means that nobody wants more, and broken()
// then tells the producer to stop. Any other write failure is kept in
// error(). Nothing is written after either.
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
  // text as the bytes it names on disk (encodeName), so that odd names come
  // out exactly as they are.
  void writeName(QStringView text);
  void flush();
  // Flushes and raises Error 57 when the output could not be written; a
  // reader that has gone away is no error.
  void finish();

  bool broken() const { return m_broken; }
  int error() const { return m_error; }
  bool stopped() const { return m_broken || m_error != 0; }
  bool empty() const { return m_used == 0; }

 private:
  static constexpr size_t kSize = 64 * 1024;
  char* m_buffer;
  size_t m_used = 0;
  bool m_broken = false;
  int m_error = 0;
};

// text as a JSON string, quotes included. Text is written as UTF-8;
// surrogates without a partner (the escaped bytes of names that are not
// UTF-8) are written as \uXXXX escapes, since UTF-8 cannot hold them.
std::string jsonString(QStringView text);

}  // namespace ombrix::cli
