// SPDX-License-Identifier: MIT
#include "recorddetails.h"

#include "messages.h"

#include <ombrix/cexportlist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>
#include <cstring>

namespace ombrix::cli {
namespace {

// ISO 8601 local time with its offset from UTC; an invalid time is none.
QString timeText(const QDateTime& time) {
  return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::string jsonTime(const QDateTime& time) { return time.isValid() ? jsonString(timeText(time)) : "null"; }

// The fields in the order both forms print them; the export names follow.
struct Field {
  const char* key;
  std::string json;
  QString text;
};

std::vector<Field> fields(const RecordDetails& d) {
  std::string versionJson = "[";
  QStringList versionParts;
  for (const QString& part : d.version) {
    if (versionJson.size() > 1) versionJson += ',';
    versionJson += jsonString(part);
    if (!part.isEmpty()) versionParts << part;
  }
  versionJson += ']';
  const QString none = Messages::tr("none");
  auto textTime = [&](const QDateTime& t) { return t.isValid() ? timeText(t) : none; };
  std::vector<Field> out = {
      {"FileName", jsonString(d.fileName), d.fileName},
      {"FullPath", jsonString(d.fullPath), d.fullPath},
      {"Attributes", jsonString(d.attributes), d.attributes},
      {"Size", std::to_string(d.size), QString::number(d.size)},
      {"FileType", jsonString(d.fileType), d.fileType},
      {"Version", versionJson, d.version[0].isEmpty() ? none : versionParts.join(u'.')},
      {"TimeCreated", jsonTime(d.timeCreated), textTime(d.timeCreated)},
      {"TimeLastAccessed", jsonTime(d.timeLastAccessed), textTime(d.timeLastAccessed)},
      {"TimeLastWritten", jsonTime(d.timeLastWritten), textTime(d.timeLastWritten)},
  };
  if (!d.exportProblem.isEmpty()) out.push_back({"ExportProblem", jsonString(d.exportProblem), d.exportProblem});
  return out;
}

const char kExportsKey[] = "ExportTable";

// Bytes for a terminal: the name's own bytes, with every control character
// shown as '?'.
QByteArray terminalText(QString text) {
  for (QChar& c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
  return encodeName(text);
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
  const std::shared_ptr<CExportList> exports = info.ExportTable();
  const int count = exports->Count();
  d.exports.reserve(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    try {
      d.exports.emplace_back(exports->Item(i)->Name());
    } catch (const Error&) {
      // A name the file stores unreadably, or the entry where reading
      // stopped: the rest still shows, this one as no name, and
      // exportProblem says why.
      d.exports.emplace_back(std::nullopt);
    }
  }
  d.exportProblem = exports->problem();
  return d;
}

std::string detailsJson(const RecordDetails& details) {
  std::string out = "{";
  for (const Field& field : fields(details)) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += field.key;
    out += "\":";
    out += field.json;
  }
  out += ",\"";
  out += kExportsKey;
  out += "\":[";
  bool first = true;
  for (const std::optional<QString>& name : details.exports) {
    if (!first) out += ',';
    first = false;
    out += name ? jsonString(*name) : "null";
  }
  out += ']';
  if (details.matchedExports) {
    out += ",\"MatchedExports\":[";
    for (const QString& name : *details.matchedExports) {
      if (out.back() != '[') out += ',';
      out += jsonString(name);
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

std::vector<QString> readableNames(const CExportList& list) {
  std::vector<QString> names;
  for (int i = 1; i <= list.Count(); ++i) {
    try {
      names.push_back(list.Item(i)->Name());
    } catch (const Error&) {
    }
  }
  return names;
}

std::string detailsText(const RecordDetails& details) {
  const std::vector<Field> all = fields(details);
  size_t width = sizeof kExportsKey - 1;
  for (const Field& field : all) width = std::max(width, std::strlen(field.key));
  std::string out;
  auto line = [&](const char* key, const QString& value) {
    out += key;
    out += ':';
    out.append(width + 1 - std::strlen(key), ' ');
    out += terminalText(value).toStdString();
    out += '\n';
  };
  for (const Field& field : all) line(field.key, field.text);
  line(kExportsKey, QString::number(details.exports.size()));
  const QString unreadable = Messages::tr("(a name the file stores unreadably)");
  for (const std::optional<QString>& name : details.exports) {
    out += "  ";
    out += terminalText(name ? *name : unreadable).toStdString();
    out += '\n';
  }
  return out;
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
    if (c < 0x20 || (QChar::isSurrogate(c) &&
                     !(QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())))) {
      // Control characters, and halves of pairs: the escaped bytes of names
      // that are not UTF-8.
      hex(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (QChar::isHighSurrogate(c)) {
      out += text.mid(i, 2).toUtf8().toStdString();
      ++i;
    } else {
      out += text.mid(i, 1).toUtf8().toStdString();
    }
  }
  out += '"';
  return out;
}

}  // namespace ombrix::cli
