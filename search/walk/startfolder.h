// SPDX-License-Identifier: MIT
// Inside the library: the folder a walk starts from, as the caller named it.
#pragma once

#include "records/uniquefd.h"

#include <QString>

#include <string>

namespace ombrix {

struct StartFolder {
  UniqueFd where;    // O_PATH, on the folder itself
  std::string path;  // its full path as records name it, bytes
};

// The folder given: trailing separators dropped, a link to a folder
// followed (it is the caller's choice), a relative path opened from the
// current folder itself, which works even when that folder has no path any
// more. path is made absolute from the current folder where it has one.
// Raises Error kPathNotFound naming given when it is empty, missing or not
// a folder.
StartFolder openStartFolder(const QString& given);

// The helper threads for a walk with threads threads in all, 0 choosing
// from the CPUs.
unsigned helpersFor(int threads);

}  // namespace ombrix
