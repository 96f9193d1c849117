// SPDX-License-Identifier: MIT
// One file's record as `ombrix info` and `ombrix find --json` print it.
#pragma once

#include "terminaltext.h"

#include <ombrix/cexportlist.h>
#include <ombrix/cfileinfo.h>

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>

namespace ombrix::cli {

class Output;

// Every detail of a record, read at once, so that an error while reading
// leaves no half record behind in the output. The export names are read
// as they are written, straight from the table, however many it holds.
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
  std::shared_ptr<CExportList> exports;  // never null
  // Why the table may hold fewer names than the file exports; empty when
  // it was read whole.
  QString exportProblem;
  // The names a search for exports found the file by; null for any other.
  std::shared_ptr<CExportList> matchedExports;
};

// Raises the record's own errors (Error 53 for a file gone by now).
RecordDetails readDetails(const CFileInfo& info);

// One JSON object on one line, with its line break. A name the file stores
// unreadably is null; names are written as appendJsonString() says. The
// matched exports come last, under "MatchedExports", where there are any,
// the names the file stores unreadably left out.
void writeJson(Output& out, const RecordDetails& details);

// "Name: value" lines with the values aligned, the export names last, one
// a line, each value shown as `shown` says.
void writeText(Output& out, const RecordDetails& details, Shown shown);

}  // namespace ombrix::cli
