// SPDX-License-Identifier: MIT
// The commands of the `ombrix` program.
#pragma once

#include <QStringList>

namespace ombrix::cli {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Each command takes the arguments after its name and returns the exit
// code. Bad usage is thrown as UsageError; errors that end the whole
// command as ombrix::Error. Problems with one file or folder are reported
// on standard error as they come, and the command goes on.

// `ombrix find [OPTIONS] PATTERN [FOLDER...]`
int findCommand(const QStringList& args);

// `ombrix info [--json|--text] FILE...`
int infoCommand(const QStringList& args);

// `ombrix index [OPTIONS] [FOLDER...]`
int indexCommand(const QStringList& args);

}  // namespace ombrix::cli
