// SPDX-License-Identifier: MIT
// ombrix: the file-search library from the command line.
#include "commandline.h"
#include "commands.h"
#include "messages.h"
#include "stopsignals.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <csignal>
#include <cstdlib>
#include <new>

namespace {

using namespace ombrix::cli;

int run(const QStringList& args) {
  CommandLine line(QString(), Messages::tr("[OPTIONS] COMMAND [ARGUMENTS]"),
                   Messages::tr("Finds files by name and describes them, with the Ombrix file-search library.\n"
                                "\n"
                                "Commands:\n"
                                "  find   print the full path of every file whose name matches a pattern\n"
                                "  info   print a file's details: size, type, times, version, exported names\n"
                                "  index  build the index that 'find --index' takes unchanged folders from"),
                   Messages::tr("'ombrix COMMAND --help' describes the options of a command."));
  line.stopAtFirstArgument();
  if (!line.parse(args)) return kExitOk;
  QStringList rest = line.arguments();
  if (rest.isEmpty()) throw line.usageError(Messages::tr("missing COMMAND"));
  const QString command = rest.takeFirst();
  if (command == QLatin1String("find")) return findCommand(rest);
  if (command == QLatin1String("info")) return infoCommand(rest);
  if (command == QLatin1String("index")) return indexCommand(rest);
  throw line.usageError(Messages::tr("unknown command '%1'").arg(command));
}

int runCommand(int argc, char** argv) {
  // Arguments are bytes, like the names they give; decodeName keeps every
  // byte, whatever the locale.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << ombrix::decodeName(argv[i]);
  try {
    return run(args);
  } catch (const UsageError& error) {
    printUsageError(error.message);
    return kExitUsage;
  } catch (const ombrix::Error& error) {
    printError(asClause(error.description()));
  } catch (const std::bad_alloc&) {
    printError(Messages::tr("out of memory"));
  } catch (const std::exception& error) {
    printError(Messages::tr("internal error: %1").arg(QString::fromLocal8Bit(error.what())));
  }
  return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  // Without TZ, the C library looks at the zone's file again for every local
  // time it converts, three for each record; naming the file it would read
  // anyway lets it read the file once.
  if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
  // A reader that goes away (`| head`) ends the output quietly, through
  // EPIPE, instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  catchStopSignals();
  const int status = runCommand(argc, argv);
  // Ended by a signal, with the output cut after a whole record: the exit
  // status says which, as a shell would for a process the signal killed.
  if (const int number = stopSignal()) return 128 + number;
  return status;
}
