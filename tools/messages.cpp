// SPDX-License-Identifier: MIT
#include "messages.h"

#include "terminaltext.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrix::cli {

namespace {

// Builds one-line reports and sends each to standard error with a single fwrite. The print
// functions all end in printLine, which turns the text back into bytes and chooses their form by
// whether standard error is a terminal. printFileError asks entryProblem for the system's reason
// first and falls back on the library's description.
void printLine(const QString& text) {
  const QByteArray bytes = encodeName(text);
  std::string line;
  // Names in a message are the file system's, for a script to read; a
  // terminal sees them as a listing does.
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  appendShown(line, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
              terminal ? Shown::Terminal : Shown::Bytes);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void printError(const QString& text) { printLine(QStringLiteral("ombrix: ") + text); }

void printUsageError(const QString& text) {
  printError(text);
  printLine(Messages::tr("Try 'ombrix --help'."));
}

void printPathError(const QString& path, const QString& reason) { printError(path + QStringLiteral(": ") + reason); }

void printFileError(const QString& path, const Error& error) {
  QString reason;
  // The link itself is looked at, so a link whose target is missing gives no reason here and keeps
  // the library's description.
  if (error.number() == kFileNotFound) reason = entryProblem(path, false);
  printPathError(path, reason.isEmpty() ? error.description() : reason);
}

QString asClause(QString text) {
  if (text.endsWith(u'.')) text.chop(1);
  // A small second letter marks an ordinary word: "Missing" becomes "missing", "JSON" stays.
  if (text.size() > 1 && text[1].isLower()) text[0] = text[0].toLower();
  return text;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString entryProblem(const QString& path, bool followLinks, bool* isFolder) {
  const QByteArray bytes = encodeName(path);
  struct stat st;
  const int result = followLinks ? ::stat(bytes.constData(), &st) : ::lstat(bytes.constData(), &st);
  // isFolder is left unset on this path, so it means something only when the returned text is
  // empty.
  if (result != 0) return systemReason(errno);
  if (isFolder) *isFolder = S_ISDIR(st.st_mode);
  return QString();
}

}  // namespace ombrix::cli
