// SPDX-License-Identifier: MIT
// What the library reads from inside a file: its export table and version.
#pragma once

#include "binary/exportnamefilter.h"
#include "binary/filesource.h"

#include <ombrix/cexportlist.h>

#include <QString>

#include <array>
#include <memory>

namespace ombrix {

struct BinaryInfo {
  std::shared_ptr<CExportList> exports;  // never null
  std::array<QString, 4> version;        // all empty when the file has no version
};

// Reads the export table and version of the regular file open for reading
// on fd, with pread, never mapped: a file cut short meanwhile reads as a
// corrupt one. realName is the last component of the file's path with
// symbolic links resolved (shared objects carry their version in it). The
// caller keeps ownership of fd. A file that is no binary gives an empty
// result; a corrupt or unreadable one an empty or partial result whose
// export list says why in problem(). Never throws. With a filter, the list
// holds only the names it keeps, and a PE image's version is not read (see
// readPeFile).
BinaryInfo readBinaryInfo(int fd, const QString& realName, const ExportNameFilter* filter = nullptr);
// The same for the bytes of source.
BinaryInfo readBinaryInfo(FileSource& source, const QString& realName, const ExportNameFilter* filter = nullptr);

}  // namespace ombrix
