// SPDX-License-Identifier: MIT
#include "recorddetails.h"

#include "json.h"
#include "messages.h"
#include "output.h"

#include <ombrix/namecodec.h>

#include <QStringList>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::cli {
namespace {

// A record is built up in pieces of about this size, each handed to the
// output once full, so that a table of millions of names costs no more.
constexpr size_t kPiece = size_t{64} * 1024;

// ISO 8601 local time with its offset from UTC; an invalid time is none.
QString timeText(const QDateTime& time) {
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The fields in the order both forms print them; the export names follow.
struct Field {
  const char* key;
  std::string json;
  QString text;
};

std::string jsonOf(const QString& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

std::string jsonTime(const QDateTime& time) { return time.isValid() ? jsonOf(timeText(time)) : "null"; }

std::vector<Field> fields(const RecordDetails& d) {
  std::string versionJson = "[";
  QStringList versionParts;
  for (const QString& part : d.version) {
    if (versionJson.size() > 1) versionJson += ',';
    appendJsonString(versionJson, part);
    if (!part.isEmpty()) versionParts << part;
  }
  versionJson += ']';
  const QString none = Messages::tr("none");
  auto textTime = [&](const QDateTime& t) { return t.isValid() ? timeText(t) : none; };
  std::vector<Field> out = {
      {"FileName", jsonOf(d.fileName), d.fileName},
      {"FullPath", jsonOf(d.fullPath), d.fullPath},
      {"Attributes", jsonOf(d.attributes), d.attributes},
      {"Size", std::to_string(d.size), QString::number(d.size)},
      {"FileType", jsonOf(d.fileType), d.fileType},
      {"Version", versionJson, d.version[0].isEmpty() ? none : versionParts.join(u'.')},
      {"TimeCreated", jsonTime(d.timeCreated), textTime(d.timeCreated)},
      {"TimeLastAccessed", jsonTime(d.timeLastAccessed), textTime(d.timeLastAccessed)},
      {"TimeLastWritten", jsonTime(d.timeLastWritten), textTime(d.timeLastWritten)},
  };
  if (!d.exportProblem.isEmpty()) out.push_back({"ExportProblem", jsonOf(d.exportProblem), d.exportProblem});
  return out;
}

const char kExportsKey[] = "ExportTable";

// Calls each(bytes) for every export name in table order, no value for one
// the file stores unreadably, and hands piece to out whenever it is full.
template <typename Each>
void forEachExport(const CExportList& exports, Output& out, std::string& piece, Each each) {
  exports.visitNames(1, exports.Count(), [&](int, std::optional<std::string_view> bytes) {
    each(bytes);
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
  if (!d.exports) d.exports = CExportList::empty();
  d.exportProblem = d.exports->problem();
  return d;
}

void writeJson(Output& out, const RecordDetails& details) {
  std::string piece;
  piece.reserve(kPiece + 4096);
  piece += '{';
  for (const Field& field : fields(details)) {
    if (piece.size() > 1) piece += ',';
    piece += '"';
    piece += field.key;
    piece += "\":";
    piece += field.json;
  }
  piece += ",\"";
  piece += kExportsKey;
  piece += "\":[";
  bool first = true;
  forEachExport(*details.exports, out, piece, [&](std::optional<std::string_view> bytes) {
    if (!first) piece += ',';
    first = false;
    if (bytes)
      appendJsonString(piece, *bytes);
    else
      piece += "null";
  });
  piece += "]}\n";
  out.write(piece);
}

void writeText(Output& out, const RecordDetails& details, Shown shown) {
  const std::vector<Field> all = fields(details);
  size_t width = sizeof kExportsKey - 1;
  for (const Field& field : all) width = std::max(width, std::strlen(field.key));
  std::string piece;
  auto line = [&](const char* key, const QString& value) {
    piece += key;
    piece += ':';
    piece.append(width + 1 - std::strlen(key), ' ');
    const QByteArray bytes = encodeName(value);
    appendShown(piece, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), shown);
    piece += '\n';
  };
  for (const Field& field : all) line(field.key, field.text);
  const CExportList& exports = *details.exports;
  line(kExportsKey, QString::number(exports.Count()));
  const QByteArray unreadable = Messages::tr("(a name the file stores unreadably)").toUtf8();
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
