// SPDX-License-Identifier: MIT
#include "commands.h"
#include "output.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>

#include <QDateTime>

#include <cstring>
#include <string>

namespace ombrix::cli {
namespace {

// ISO 8601 local time with its offset from UTC, or null for no value.
std::string jsonTime(const QDateTime& time) {
  if (!time.isValid()) return "null";
  const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
  return jsonString(withOffset.toString(Qt::ISODateWithMs));
}

std::string jsonExports(const CExportList& exports) {
  const int count = exports.Count();
  if (count == 0) return "[]";
  std::string out = "[";
  for (int i = 1; i <= count; ++i) {
    out += i == 1 ? "\n    " : ",\n    ";
    try {
      out += jsonString(exports.Item(i)->Name());
    } catch (const Error&) {
      // A name the file stores unreadably, or the entry where reading
      // stopped: the rest of the table still shows, this one as no name,
      // and ExportProblem says why.
      out += "null";
    }
  }
  out += "\n  ]";
  return out;
}

}  // namespace

int infoCommand(const QStringList& args) {
  if (args.size() != 1 || (args[0].startsWith(u'-') && args[0].size() > 1)) throw UsageError{};
  CFileList list;
  const std::shared_ptr<CFileInfo> info = list.Add(args[0]);

  // Every detail is read before anything is written, so that an error
  // leaves no half object behind.
  std::string json = "{\n";
  auto field = [&](const char* key, const std::string& value, bool last = false) {
    json += "  \"";
    json += key;
    json += "\": ";
    json += value;
    json += last ? "\n" : ",\n";
  };
  field("FileName", jsonString(info->FileName()));
  field("FullPath", jsonString(info->FullPath()));
  field("Attributes", jsonString(info->Attributes()));
  field("Size", std::to_string(info->Size()));
  field("FileType", jsonString(info->FileType()));
  std::string version = "[";
  for (const QString& part : {info->Version1(), info->Version2(), info->Version3(), info->Version4()}) {
    if (version.size() > 1) version += ", ";
    version += jsonString(part);
  }
  version += ']';
  field("Version", version);
  field("TimeCreated", jsonTime(info->TimeCreated()));
  field("TimeLastAccessed", jsonTime(info->TimeLastAccessed()));
  field("TimeLastWritten", jsonTime(info->TimeLastWritten()));
  const std::shared_ptr<CExportList> exports = info->ExportTable();
  const QString problem = exports->problem();
  field("ExportTable", jsonExports(*exports), problem.isEmpty());
  if (!problem.isEmpty()) field("ExportProblem", jsonString(problem), true);
  json += "}\n";

  Output out;
  out.write(json);
  out.finish();
  return kExitOk;
}

}  // namespace ombrix::cli
