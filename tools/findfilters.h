// SPDX-License-Identifier: MIT
// The options of `ombrix find` that filter what it prints, with find's and
// fd's names and value syntax.
#pragma once

#include "commandline.h"

#include <ombrix/csearchoptions.h>

#include <QDateTime>

namespace ombrix::cli {

// Adds -t, -S, --changed-within, --changed-before, -E, -d and --exports.
void addFilterOptions(CommandLine& line);

// The filters that the parsed line asks for; durations count back from
// now. Raises UsageError for a value that the syntax does not allow.
CSearchOptions filterOptions(const CommandLine& line, const QDateTime& now);

// Whether the line limits the depth, which walks subfolders.
bool limitsDepth(const CommandLine& line);

}  // namespace ombrix::cli
