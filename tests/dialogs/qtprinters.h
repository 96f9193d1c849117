// SPDX-License-Identifier: MIT
// Readable failure messages for Qt texts: NULs and other bytes outside
// printable ASCII are shown percent-encoded.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"' << bytes.toPercentEncoding(" /*.()|;:,-_").constData() << '"';
}
inline void PrintTo(const QString& text, std::ostream* os) { PrintTo(text.toUtf8(), os); }
inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (const QString& text : texts) {
    PrintTo(text, os);
    *os << ' ';
  }
  *os << '}';
}
