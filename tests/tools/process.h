// SPDX-License-Identifier: MIT
// Running a program as a child process and collecting what it writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ombrix::test {

struct ProcessRun {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // The reader of standard output goes away after the first line, as
  // `| head -1` does.
  bool firstLineOnly = false;
  // The reader of standard output goes away once it has read this many
  // bytes; 0: it reads to the end.
  size_t outLimit = 0;
  // Once standard output has brought signalAfter bytes (or outFile has
  // grown to as many), the program gets signal (none when 0).
  int signal = 0;
  size_t signalAfter = 1;
  // The reader of standard output is gone before the program starts.
  bool readerGone = false;
  // Standard output goes to this file instead of a pipe.
  const char* outFile = nullptr;
  // Which of standard output and error go to a terminal (a
  // pseudo-terminal) instead of a pipe; what the terminal shows is out,
  // or err when only errors go there.
  enum class Terminal { None, Output, Errors, Both } terminal = Terminal::None;
  // The folder the program starts in; empty: the test's own.
  std::string folder = {};
  // Extra "NAME=value" entries for the environment.
  std::vector<std::string> environment = {};
};

// Runs argv[0] (a path, not looked up) with argv. Throws std::runtime_error
// when it cannot start it.
ProcessRun runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// argv[0] looked up on PATH, or an empty text when it is not there.
std::string findProgram(const std::string& name);

}  // namespace ombrix::test
