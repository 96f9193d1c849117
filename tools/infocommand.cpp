// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "commands.h"
#include "messages.h"
#include "output.h"
#include "recorddetails.h"
#include "stopsignals.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>

namespace ombrix::cli {

// Describes the FILEs one after the other, writing each record as soon as it is read, as a JSON
// line or as aligned text. A file that cannot be read is reported and makes the exit code
// kExitError, but the loop goes on with the next; a stop signal or an output that has stopped ends
// it early. Usage is checked in full before any output is set up.
int infoCommand(const QStringList& args) {
  CommandLine line(QStringLiteral("info"), Messages::tr("[--json|--text] FILE..."),
                   Messages::tr("Prints the details of each FILE: name, full path, attributes, size, type,\n"
                                "version, the three times and, last, the names the file exports."),
                   Messages::tr("A symbolic link is described itself, not the file it points to.\n"
                                "\n"
                                "Exit status: 0 when every FILE was described, 1 when one could not be\n"
                                "read (the others are still printed) or the output could not be written,\n"
                                "2 for a usage error."));
  const QCommandLineOption json(QStringLiteral("json"),
                                Messages::tr("one JSON object a line (the default for pipes and files)"));
  const QCommandLineOption text(QStringLiteral("text"),
                                Messages::tr("aligned \"Name: value\" lines (the default on a terminal)"));
  line.addOption(json);
  line.addOption(text);
  if (!line.parse(args)) return kExitOk;
  if (line.isSet(json.names().first()) && line.isSet(text.names().first()))
    throw line.usageError(Messages::tr("--json and --text exclude each other"));
  const QStringList files = line.arguments();
  if (files.isEmpty()) throw line.usageError(Messages::tr("missing FILE"));

  Output out;
  // With neither option the output decides: text on a terminal, JSON elsewhere. --text gives text
  // in a pipe too.
  const bool asJson = line.isSet(json.names().first()) || (!line.isSet(text.names().first()) && !out.terminal());
  int status = kExitOk;
  bool first = true;
  const Shown shown = out.terminal() ? Shown::Terminal : Shown::Lines;
  for (const QString& file : files) {
    if (out.stopped() || stopSignal()) break;
    try {
      // A new list for each file, so that its record is freed before the next is read and memory
      // does not grow with the number of FILEs.
      CFileList list;
      const RecordDetails details = readDetails(*list.Add(file));
      // Reading is most of the work: a signal meanwhile ends the command
      // here, before the record is begun.
      if (stopSignal()) break;
      // Records in text are told apart by an empty line.
      if (!asJson && !first) out.put('\n');
      if (asJson)
        writeJson(out, details);
      else
        writeText(out, details, shown);
      out.endItem();
      // Set only once a record is out, so a first file that fails does not leave an empty line at
      // the top.
      first = false;
    } catch (const Error& error) {
      // What came before the failing file shows before its message.
      out.flush();
      printFileError(file, error);
      status = kExitError;
    }
  }
  // Reached after a break as well, so the records written before it are still finished properly.
  out.finish();
  return status;
}

}  // namespace ombrix::cli
