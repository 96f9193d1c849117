// SPDX-License-Identifier: MIT
#include "recorddetails.h"

#include "json.h"
#include "messages.h"
#include "output.h"

#include <ombrix/namecodec.h>

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix::cli {
namespace {

// A record is built up in pieces of about this size, each handed to the
// output once full, so that a table of millions of names costs no more.
constexpr size_t kPiece = size_t{64} * 1024;

// ISO 8601 local time with its offset from UTC; an invalid time is none.
QString timeText(const QDateTime& time) {
  // The conversion fixes the offset in force at that very time, so the ISO text carries it; a
  // plain local time would be written without one.
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Hands each field to visit(key, value) in the order both forms print
// them; the export names follow.
template <typename Visit>
void visitFields(const RecordDetails& d, Visit&& visit) {
  visit("FileName", d.fileName);
  visit("FullPath", d.fullPath);
  visit("Attributes", d.attributes);
  visit("Size", d.size);
  visit("FileType", d.fileType);
  visit("Version", d.version);
  visit("TimeCreated", d.timeCreated);
  visit("TimeLastAccessed", d.timeLastAccessed);
  visit("TimeLastWritten", d.timeLastWritten);
  // The key is there only when there is a problem, so a reader of the records must allow for its
  // absence.
  if (!d.exportProblem.isEmpty()) visit("ExportProblem", d.exportProblem);
}

// Each field as JSON.
struct JsonField {
  // A reference, so that the temporary visitor writeJson() passes along fills the caller's own
  // string.
  std::string& out;
  void key(const char* name) {
    // out already holds the opening brace, so a size of 1 means no field came before and no comma
    // is due. This works only while out holds this one object from its start.
    if (out.size() > 1) out += ',';
    out += '"';
    // Keys go in unescaped, so they must be plain literals without quotes or backslashes.
    out += name;
    out += "\":";
  }
  void operator()(const char* name, const QString& text) {
    key(name);
    appendJsonString(out, text);
  }
  void operator()(const char* name, qint64 number) {
    key(name);
    out += std::to_string(number);
  }
  void operator()(const char* name, const std::array<QString, 4>& version) {
    key(name);
    out += '[';
    // All four parts are written, empty ones too, so that a part keeps its place: "1", "2" and two
    // empty parts give ["1","2","",""].
    for (size_t i = 0; i < version.size(); ++i) {
      if (i > 0) out += ',';
      appendJsonString(out, version[i]);
    }
    out += ']';
  }
  void operator()(const char* name, const QDateTime& time) {
    key(name);
    if (time.isValid())
      appendJsonString(out, timeText(time));
    else
      out += "null";
  }
};

// Each field as the text of its line.
struct TextField {
  // The keys are kept as bare pointers, so they must outlive the lines; string literals do.
  std::vector<std::pair<const char*, QString>>& lines;
  void operator()(const char* name, const QString& text) { lines.emplace_back(name, text); }
  void operator()(const char* name, qint64 number) { lines.emplace_back(name, QString::number(number)); }
  void operator()(const char* name, const std::array<QString, 4>& version) {
    QStringList parts;
    for (const QString& part : version)
      if (!part.isEmpty()) parts << part;
    // The first part decides: when it is empty the line says none, whatever the others hold.
    // Otherwise the parts that are not empty are joined, so "1", "2" and two empty ones give
    // "1.2".
    lines.emplace_back(name, version[0].isEmpty() ? Messages::tr("none") : parts.join(u'.'));
  }
  void operator()(const char* name, const QDateTime& time) {
    lines.emplace_back(name, time.isValid() ? timeText(time) : Messages::tr("none"));
  }
};

const char kExportsKey[] = "ExportTable";

// Calls each(bytes) for every export name in table order, no value for one
// the file stores unreadably, and hands piece to out whenever it is full.
template <typename Each>
void forEachExport(const CExportList& exports, Output& out, std::string& piece, Each each) {
  exports.visitNames(1, exports.Count(), [&](int, std::optional<std::string_view> bytes) {
    each(bytes);
    // Tested after each name, so piece may exceed kPiece by what the last name added. What remains
    // at the end stays in piece, and the caller has to write it.
    if (piece.size() >= kPiece) {
      out.write(piece);
      piece.clear();
    }
    return true;
  });
}

}  // namespace

RecordDetails readDetails(const CFileInfo& info) {
  RecordDetails d;
  d.fileName = info.FileName();
  d.fullPath = info.FullPath();
  d.attributes = info.Attributes();
  d.size = info.Size();
  d.fileType = info.FileType();
  d.version = {info.Version1(), info.Version2(), info.Version3(), info.Version4()};
  d.timeCreated = info.TimeCreated();
  d.timeLastAccessed = info.TimeLastAccessed();
  d.timeLastWritten = info.TimeLastWritten();
  d.exports = info.ExportTable();
  // Both writers dereference exports without a test, as the next line does, so a record without a
  // table gets an empty list.
  if (!d.exports) d.exports = CExportList::empty();
  d.exportProblem = d.exports->problem();
  return d;
}

void writeJson(Output& out, const RecordDetails& details) {
  std::string piece;
  // The extra room takes the name that carries piece past its limit; a longer one makes the string
  // grow.
  piece.reserve(kPiece + 4096);
  piece += '{';
  visitFields(details, JsonField{piece});
  // The comma needs no test, as visitFields() has put fields before it.
  piece += ",\"";
  piece += kExportsKey;
  piece += "\":[";
  // A flag rather than a look at piece, which forEachExport() may have emptied between two names.
  bool first = true;
  forEachExport(*details.exports, out, piece, [&](std::optional<std::string_view> bytes) {
    if (!first) piece += ',';
    first = false;
    if (bytes)
      appendJsonString(piece, *bytes);
    else
      piece += "null";
  });
  piece += ']';
  if (details.matchedExports) {
    piece += ",\"MatchedExports\":[";
    first = true;
    forEachExport(*details.matchedExports, out, piece, [&](std::optional<std::string_view> bytes) {
      // Leaves before the comma is written, so a skipped name leaves no gap: a readable "a", an
      // unreadable name and "b" give ["a","b"].
      if (!bytes) return;
      if (!first) piece += ',';
      first = false;
      appendJsonString(piece, *bytes);
    });
    piece += ']';
  }
  piece += "}\n";
  out.write(piece);
}

void writeText(Output& out, const RecordDetails& details, Shown shown) {
  // The lines are collected before any is written, because the padding depends on the longest key
  // among them.
  std::vector<std::pair<const char*, QString>> lines;
  visitFields(details, TextField{lines});
  const CExportList& exports = *details.exports;
  // Here the export key shows the number of names in the table, unreadable ones included; the
  // names themselves follow below.
  lines.emplace_back(kExportsKey, QString::number(exports.Count()));
  size_t width = 0;
  for (const auto& [key, value] : lines) width = std::max(width, std::strlen(key));
  std::string piece;
  for (const auto& [key, value] : lines) {
    piece += key;
    piece += ':';
    // Values start one space after the longest key's colon. With TimeLastAccessed, 16 letters, as
    // the longest, Size gets 16 + 1 - 4 = 13 spaces and TimeLastAccessed gets one.
    piece.append(width + 1 - std::strlen(key), ' ');
    const QByteArray bytes = encodeName(value);
    appendShown(piece, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), shown);
    piece += '\n';
  }
  // Made once, ahead of the loop, since a table may hold very many names.
  const QByteArray unreadable = Messages::tr("(a name the file stores unreadably)").toUtf8();
  // piece still holds the field lines, which go out ahead of the names.
  forEachExport(exports, out, piece, [&](std::optional<std::string_view> bytes) {
    piece += "  ";
    if (bytes)
      appendShown(piece, *bytes, shown);
    else
      piece.append(unreadable.constData(), static_cast<size_t>(unreadable.size()));
    piece += '\n';
  });
  out.write(piece);
}

}  // namespace ombrix::cli
