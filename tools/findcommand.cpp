// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "commands.h"
#include "messages.h"
#include "output.h"
#include "recorddetails.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>

#include <QDir>

#include <cerrno>

namespace ombrix::cli {
namespace {

enum class Form { Paths, Json, Quiet };

class Printer final : public CFileSearchEvents {
 public:
  Printer(Output& out, Form form, char terminator) : m_out(out), m_form(form), m_terminator(terminator) {}

  void Found(const std::shared_ptr<CFileInfo>& FileInfo) override {
    m_matched = true;
    switch (m_form) {
      case Form::Quiet: m_stop = true; return;
      case Form::Paths:
        m_out.writeName(FileInfo->FullPath());
        m_out.put(m_terminator);
        break;
      case Form::Json: try { m_out.write(detailsJson(readDetails(*FileInfo)));
        } catch (const Error& error) {
          m_out.flush();
          printFileError(FileInfo->FullPath(), error);
          m_failed = true;
        }
        break;
    }
    m_out.endItem();
  }

  void SearchStatus(const QString&, bool& Cancel) override { Cancel = stopping(); }

  // Between folders, start folders too: a reader that has gone away ends
  // the walk even when no further match comes to find out through a failed
  // write.
  void dispatch() {
    if (m_form != Form::Quiet && m_out.readerGone()) m_stop = true;
  }

  bool stopping() const { return m_stop || m_out.stopped(); }
  bool matched() const { return m_matched; }
  bool failed() const { return m_failed; }
  void fail() { m_failed = true; }

 private:
  Output& m_out;
  const Form m_form;
  const char m_terminator;
  bool m_stop = false;
  bool m_matched = false;
  bool m_failed = false;
};

// Why the start folder the user typed cannot be walked.
QString startFolderProblem(const QString& folder, const Error& error) {
  bool isFolder = false;
  QString reason = entryProblem(folder, true, &isFolder);
  if (reason.isEmpty()) reason = isFolder ? error.description() : systemReason(ENOTDIR);
  return reason;
}

int threadCount(const CommandLine& line, const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || n < 1) throw line.usageError(Messages::tr("invalid number of threads '%1'").arg(text));
  return n;
}

}  // namespace

int findCommand(const QStringList& args) {
  CommandLine line(QStringLiteral("find"), Messages::tr("[OPTIONS] PATTERN [FOLDER...]"),
                   Messages::tr("Prints the full path of every file in each FOLDER whose name matches PATTERN,\n"
                                "one a line, as they are found. PATTERN is case-insensitive, with * for any\n"
                                "characters and ? for one; several patterns are separated by ';'. The FOLDERs\n"
                                "are walked in the order given; without one, the current folder is."),
                   Messages::tr("A file name may hold a line break, and a path that holds one is printed as it\n"
                                "is: scripts that read the paths should use -0 (with xargs -0, sort -z, ...).\n"
                                "\n"
                                "Exit status: 0 when all went well; 1 when a folder could not be read or the\n"
                                "output could not be written (the other folders are still walked); with -q,\n"
                                "0 when anything matched and 1 when nothing did; 2 for a usage error."));
  const QCommandLineOption subfolders({QStringLiteral("s"), QStringLiteral("subfolders")},
                                      Messages::tr("search every folder below each FOLDER too"));
  const QCommandLineOption localOnly({QStringLiteral("l"), QStringLiteral("local-drives-only")},
                                     Messages::tr("keep off network and pseudo file systems"));
  const QCommandLineOption print0({QStringLiteral("0"), QStringLiteral("print0")},
                                  Messages::tr("end each path with NUL instead of a line break"));
  const QCommandLineOption threads({QStringLiteral("j"), QStringLiteral("threads")},
                                   Messages::tr("walk with N threads (default: chosen from the CPUs)"),
                                   QStringLiteral("N"));
  const QCommandLineOption json(QStringLiteral("json"),
                                Messages::tr("print each match as a JSON line, as 'ombrix info'"));
  const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                 Messages::tr("print nothing; exit 0 on a match, 1 on none"));
  for (const QCommandLineOption* option : {&subfolders, &localOnly, &print0, &threads, &json, &quiet})
    line.addOption(*option);
  if (!line.parse(args)) return kExitOk;
  auto isSet = [&](const QCommandLineOption& option) { return line.isSet(option.names().last()); };

  QStringList folders = line.arguments();
  if (folders.isEmpty()) throw line.usageError(Messages::tr("missing PATTERN"));
  const QString pattern = folders.takeFirst();
  if (folders.isEmpty()) folders << QDir::currentPath();
  if (isSet(print0) && isSet(json)) throw line.usageError(Messages::tr("--print0 and --json exclude each other"));
  if (isSet(threads)) threadCount(line, line.value(threads.names().last()));
  const Form form = isSet(quiet) ? Form::Quiet : isSet(json) ? Form::Json : Form::Paths;

  Output out;
  Printer printer(out, form, isSet(print0) ? '\0' : '\n');
  auto search = std::make_shared<CFileSearch>();
  search->setEvents(&printer);
  search->setInputDispatcher([&printer] { printer.dispatch(); });
  search->setIncludeSubfolders(isSet(subfolders));
  search->setLocalDrivesOnly(isSet(localOnly));
  for (const QString& folder : folders) {
    printer.dispatch();
    if (printer.stopping()) break;
    search->setSearchPath(folder);
    try {
      search->Search(pattern);
    } catch (const Error& error) {
      if (error.number() == kInvalidArgument) throw line.usageError(asClause(error.description()));
      if (error.number() != kPathNotFound) throw;
      out.flush();
      printPathError(folder, startFolderProblem(folder, error));
      printer.fail();
    }
  }
  out.finish();
  if (form == Form::Quiet) return printer.matched() ? kExitOk : kExitError;
  return printer.failed() ? kExitError : kExitOk;
}

}  // namespace ombrix::cli
