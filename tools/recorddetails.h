// SPDX-License-Identifier: MIT
// One file's record as `ombrix info` and `ombrix find --json` print it.
#pragma once

#include <ombrix/cfileinfo.h>

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ombrix::cli {

// Every detail of a record, read at once: an error while reading leaves no
// half record behind in the output.
struct RecordDetails {
  QString fileName;
  QString fullPath;
  QString attributes;
  qint64 size = 0;
  QString fileType;
  std::array<QString, 4> version;
  QDateTime timeCreated;
  QDateTime timeLastAccessed;
  QDateTime timeLastWritten;
  // No value for a name the file stores unreadably: the rest of the table
  // still shows.
  std::vector<std::optional<QString>> exports;
  // Why the table may hold fewer names than the file exports; empty when
  // it was read whole.
  QString exportProblem;
  // The names a search for exports found the file by; none for any other.
  std::optional<std::vector<QString>> matchedExports;
};

// The names of list, leaving out any the file stores unreadably.
std::vector<QString> readableNames(const CExportList& list);

// Raises the record's own errors (Error 53 for a file gone by now).
RecordDetails readDetails(const CFileInfo& info);

// One JSON object on one line, with its line break. Names that are not
// UTF-8 keep their bytes as \udcXX escapes (see jsonString). The matched
// exports come last, under "MatchedExports", where there are any.
std::string detailsJson(const RecordDetails& details);

// "Name: value" lines with the values aligned, the export names last, one
// a line. Control characters show as '?', so that no name can move the
// cursor or break a line on a terminal.
std::string detailsText(const RecordDetails& details);

// text as a JSON string, quotes included. Text is written as UTF-8;
// surrogates without a partner (the escaped bytes of names that are not
// UTF-8) are written as \uXXXX escapes, since UTF-8 cannot hold them.
std::string jsonString(QStringView text);

}  // namespace ombrix::cli
