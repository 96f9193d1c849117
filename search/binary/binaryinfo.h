// SPDX-License-Identifier: MIT
// What the library reads from inside a file: its export table and version.
#pragma once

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
// on fd. realName is the last component of the file's path with symbolic
// links resolved (shared objects carry their version in it). The caller
// keeps ownership of fd. A file that is no binary, or a corrupt one, gives
// an empty or partial result and never an exception.
BinaryInfo readBinaryInfo(int fd, const QString& realName);

}  // namespace ombrix
