// SPDX-License-Identifier: MIT
// What the command line says on standard error.
#pragma once

#include <QCoreApplication>
#include <QString>

namespace ombrix {
class Error;
}

namespace ombrix::cli {

// The source text of errors raised by the program's own code.
inline const QString kProgramSource = QStringLiteral("OmbrixFind");

// The context of the command line's own texts for translators.
class Messages {
  Q_DECLARE_TR_FUNCTIONS(Messages)
};

// "ombrix: " + text on standard error; names in text come out as the bytes
// they stand for, or on a terminal as Shown::Terminal says.
void printError(const QString& text);

// The line of printError, then where to find help.
void printUsageError(const QString& text);

// "ombrix: PATH: REASON", as GNU tools report a file they could not use.
void printPathError(const QString& path, const QString& reason);

// An error the library raised for the file at path, as printPathError: a
// file that is not there says why, as the system tells it.
void printFileError(const QString& path, const Error& error);

// A sentence as a clause of a longer line: "Missing value after '-j'." as
// "missing value after '-j'". Capitals of a word in capitals stay.
QString asClause(QString text);

// The system's text for an errno value ("No such file or directory").
QString systemReason(int error);

// Why path cannot be used as it stands: the system's text for the errno of
// stat (followLinks) or lstat, or an empty text when it exists.
QString entryProblem(const QString& path, bool followLinks, bool* isFolder = nullptr);

}  // namespace ombrix::cli
