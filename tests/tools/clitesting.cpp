// SPDX-License-Identifier: MIT
#include "clitesting.h"

namespace ombrix::test {

// Puts the program's path ahead of the arguments for runProcess, and cuts text such as captured
// output into pieces.
ProcessRun runCli(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv = {OMBRIX_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, options);
}

std::vector<std::string> split(const std::string& text, char terminator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find(terminator, start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  // Text ending in the terminator, or empty, leaves nothing over; "a\nb" cut at '\n' gives "a" and
  // a marked "b".
  if (start != text.size()) out.push_back(text.substr(start) + "<no terminator at the end>");
  return out;
}

}  // namespace ombrix::test
