// SPDX-License-Identifier: MIT
// Errors raised by the Ombrix library and by the programs built on it.
#pragma once

#include <ombrix/export.h>

#include <QString>

#include <exception>
#include <string>

namespace ombrix {

// Conventional error numbers.
enum ErrorNumber : int {
  kInvalidArgument = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kInternalError = 51,
  kFileNotFound = 53,
  kDeviceIOError = 57,
  kPathNotFound = 76,
  kNoObject = 91,
  kInvalidFileFormat = 321,
};

// The source text of errors raised by the library itself.
inline const QString kLibrarySource = QStringLiteral("Ombrix");

// An error carries a number, a description and the name of what raised it.
// Errors are thrown, never returned; a member that throws leaves its object
// as its own contract says (usually unchanged).
class OMBRIX_EXPORT Error : public std::exception {
 public:
  Error(int number, QString description, QString source = kLibrarySource);

  int number() const noexcept { return m_number; }
  const QString& description() const noexcept { return m_description; }
  const QString& source() const noexcept { return m_source; }

  // "Error N: description", UTF-8.
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  int m_number;
  QString m_description;
  QString m_source;
  std::string m_what;
};

}  // namespace ombrix
