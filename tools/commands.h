// SPDX-License-Identifier: MIT
// The commands of the `ombrix` program.
#pragma once

#include <QStringList>

namespace ombrix::cli {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Thrown for arguments the usage does not allow; main() prints the usage.
struct UsageError {};

// `ombrix find PATTERN FOLDER [--subfolders] [--local-drives-only]`: one
// full path a line, as found. Returns the exit code; library errors are
// thrown as ombrix::Error.
int findCommand(const QStringList& args);

// `ombrix info FILE`: the file's record as one JSON object.
int infoCommand(const QStringList& args);

}  // namespace ombrix::cli
