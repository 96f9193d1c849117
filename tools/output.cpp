// SPDX-License-Identifier: MIT
#include "output.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ombrix::cli {

Output::Output() : m_buffer(new char[kSize]) {}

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

void Output::writeName(QStringView text) {
  // Most names are ASCII: copy those straight into the buffer.
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  bool ascii = true;
  for (qsizetype i = 0; i < n; ++i) ascii &= p[i] < 0x80;
  if (!ascii) {
    const QByteArray bytes = encodeName(text.toString());
    write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return;
  }
  qsizetype i = 0;
  while (i < n) {
    if (m_used == kSize) flush();
    if (stopped()) return;
    const qsizetype chunk = std::min<qsizetype>(n - i, static_cast<qsizetype>(kSize - m_used));
    char* out = m_buffer + m_used;
    for (qsizetype k = 0; k < chunk; ++k) out[k] = static_cast<char>(p[i + k]);
    m_used += static_cast<size_t>(chunk);
    i += chunk;
  }
}

void Output::flush() {
  size_t done = 0;
  while (done < m_used && !stopped()) {
    const ssize_t n = ::write(STDOUT_FILENO, m_buffer + done, m_used - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno == EPIPE) {
      m_broken = true;
    } else if (errno != EINTR) {
      m_error = errno;
    }
  }
  m_used = 0;
}

void Output::finish() {
  flush();
  if (m_error != 0)
    throw Error(kDeviceIOError,
                QStringLiteral("Cannot write the output: %1").arg(QString::fromLocal8Bit(std::strerror(m_error))));
}

std::string jsonString(QStringView text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()) + 2);
  out += '"';
  auto hex = [&](unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    out += escape;
  };
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\r': out += "\\r"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\b': out += "\\b"; continue;
      case u'\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      hex(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      out += QStringView(text.mid(i, 2)).toUtf8().toStdString();
      ++i;
    } else if (QChar::isSurrogate(c)) {
      hex(c);
    } else {
      out += QStringView(text.mid(i, 1)).toUtf8().toStdString();
    }
  }
  out += '"';
  return out;
}

}  // namespace ombrix::cli
