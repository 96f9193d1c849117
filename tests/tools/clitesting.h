// SPDX-License-Identifier: MIT
// The `ombrix` program run as a child process, and reading what it wrote.
#pragma once

#include "process.h"

#include <string>
#include <vector>

namespace ombrix::test {

// Runs the program built here with args.
ProcessRun runCli(const std::vector<std::string>& args, const ProcessOptions& options = {});

// text cut at each terminator; a last piece without one is marked so.
std::vector<std::string> split(const std::string& text, char terminator);

}  // namespace ombrix::test
