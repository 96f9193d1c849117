// SPDX-License-Identifier: MIT
/// \file
/// Errors raised by the Ombrix library and by the programs built on it.
#pragma once

#include <ombrix/export.h>

#include <QString>

#include <exception>
#include <string>

namespace ombrix {

/// The numbers an Error carries. A caller tells errors apart by these
/// numbers, never by their descriptions, which are for people and may change.
///
/// The library itself raises 5, 6, 53, 57, 76 and 321. The others are for
/// the programs built on it, which turn what they catch into an Error to
/// show.
enum ErrorNumber : int {
  /// An argument the call cannot use: a search pattern that is empty, or an
  /// index outside the range of a list.
  kInvalidArgument = 5,
  /// A count beyond what the API's int can hold: a CFileList that already
  /// holds 2^31 - 1 records cannot take another.
  kOverflow = 6,
  /// Raised by programs for a std::bad_alloc they catch. The library lets
  /// std::bad_alloc pass as it is.
  kOutOfMemory = 7,
  /// Raised by programs for an exception they did not expect.
  kInternalError = 51,
  /// A file's folder entry is missing, or the system refused to describe it
  /// (no permission to search a folder on its path, for one). The
  /// description names the path.
  kFileNotFound = 53,
  /// Raised by programs when their output cannot be written, and by
  /// CFileIndex::update() when the index cannot be written.
  kDeviceIOError = 57,
  /// The folder a search was to start from is missing or is not a folder.
  /// The description names the path as it was given.
  kPathNotFound = 76,
  /// Raised by programs when an action needs an object that is not there,
  /// such as the record of a search that has not been made.
  kNoObject = 91,
  /// Something a file promises cannot be read from it: an exported name that
  /// lies outside the file, for one.
  kInvalidFileFormat = 321,
};

/// The source() of every error the library raises: "Ombrix".
inline const QString kLibrarySource = QStringLiteral("Ombrix");

/// An error: a number from ErrorNumber, a description for people, and the
/// source, the name of what raised it.
///
/// Errors are thrown, never returned. Each member that throws says in its
/// own comment what its object holds afterwards; most leave it unchanged.
/// An Error is an immutable value: copies may be kept, and read on any
/// thread.
class OMBRIX_EXPORT Error : public std::exception {
 public:
  /// Makes an error. Programs pass their own name as source ("OmbrixFind");
  /// the library always uses kLibrarySource.
  Error(int number, QString description, QString source = kLibrarySource);

  /// The error's number, one of ErrorNumber.
  int number() const noexcept { return m_number; }
  /// What went wrong, in words for people; it names the path or index
  /// concerned. The library's descriptions are in the language of the
  /// translation installed with installTranslation() when the error was
  /// made, English without one.
  const QString& description() const noexcept { return m_description; }
  /// What raised the error: kLibrarySource, or a program's name.
  const QString& source() const noexcept { return m_source; }

  /// "Error N: description", in UTF-8. The text lives as long as the error.
  const char* what() const noexcept override { return m_what.c_str(); }

 private:
  int m_number;
  QString m_description;
  QString m_source;
  std::string m_what;
};

}  // namespace ombrix
