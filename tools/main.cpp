// SPDX-License-Identifier: MIT
// ombrix: the file-search library from the command line.
#include "commands.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char kUsage[] =
    "usage: ombrix find PATTERN FOLDER [--subfolders] [--local-drives-only]\n"
    "       ombrix info FILE\n"
    "\n"
    "find  prints the full path of every file in FOLDER whose name matches\n"
    "      PATTERN (* and ?, case-insensitive, several separated by ;), one\n"
    "      a line, as they are found. --subfolders searches every folder\n"
    "      below FOLDER too; --local-drives-only keeps off network and\n"
    "      pseudo filesystems.\n"
    "info  prints FILE's details as one JSON object.\n";

void printError(const ombrix::Error& error) { std::fprintf(stderr, "%s\n", error.what()); }

}  // namespace

int main(int argc, char** argv) {
  using namespace ombrix::cli;
  // A reader that goes away (`| head`) ends the output quietly, through
  // EPIPE, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  QStringList args;
  for (int i = 2; i < argc; ++i) args << ombrix::decodeName(argv[i]);
  const char* command = argc > 1 ? argv[1] : "";
  if (std::strcmp(command, "-h") == 0 || std::strcmp(command, "--help") == 0) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  try {
    if (std::strcmp(command, "find") == 0) return findCommand(args);
    if (std::strcmp(command, "info") == 0) return infoCommand(args);
    throw UsageError{};
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  } catch (const ombrix::Error& error) {
    printError(error);
  } catch (const std::bad_alloc&) {
    printError(ombrix::Error(ombrix::kOutOfMemory, QStringLiteral("Out of memory")));
  } catch (const std::exception& error) {
    printError(ombrix::Error(ombrix::kInternalError,
                             QStringLiteral("Internal error: ") + QString::fromLocal8Bit(error.what())));
  }
  return kExitError;
}
