// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "commands.h"
#include "findfilters.h"
#include "messages.h"
#include "output.h"
#include "recorddetails.h"
#include "stopsignals.h"
#include "terminaltext.h"

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>

#include <QDir>

#include <cerrno>
#include <string>
#include <string_view>

namespace ombrix::cli {
namespace {

enum class Form { Paths, Json, Quiet };

// Writes the matches as the search hands them over: paths as the bytes of
// the file system, so that memory stays flat whatever their number, or
// records as JSON lines, none of them kept. Folders that cannot be read go
// to standard error. A stop signal ends the walk at the next event, with
// every record written whole.
class Printer final : public CFileSearchEvents, public CFilePathSink {
 public:
  // shown: how the paths' names come out; unless as bytes, the search ends
  // each path with a NUL, which no name holds, and terminator follows it
  // in the output. withExports: the search is one for exports, whose
  // records say which matched.
  Printer(Output& out, CFileSearch& search, Form form, Shown shown, char terminator, bool withExports)
      : m_out(out),
        m_search(search),
        m_form(form),
        m_shown(shown),
        m_terminator(terminator),
        m_withExports(withExports) {}

  char sinkTerminator() const { return m_shown == Shown::Bytes ? m_terminator : '\0'; }

  void foundPaths(std::string_view block) override {
    if (signalled()) return;
    m_matched = true;
    if (m_form == Form::Quiet) {
      m_search.requestStop();
      return;
    }
    if (m_shown == Shown::Bytes) {
      m_out.write(block);
    } else {
      m_piece.clear();
      for (size_t start = 0, end; start < block.size(); start = end + 1) {
        end = block.find('\0', start);
        appendShown(m_piece, block.substr(start, end - start), m_shown);
        m_piece += m_terminator;
      }
      m_out.write(m_piece);
    }
    m_out.endItem();
    if (m_out.stopped()) m_search.requestStop();
  }

  void Found(const std::shared_ptr<CFileInfo>& FileInfo) override {
    if (signalled()) return;
    m_matched = true;
    try {
      RecordDetails details = readDetails(*FileInfo);
      if (m_withExports) details.matchedExports = FileInfo->matchedExports();
      if (signalled()) return;
      writeJson(m_out, details);
      m_out.endItem();
    } catch (const Error& error) {
      m_out.flush();
      printFileError(FileInfo->FullPath(), error);
      m_failed = true;
    }
    if (m_out.stopped()) m_search.requestStop();
  }

  void SearchStatus(const QString&, bool& Cancel) override { Cancel = signalled(); }

  void folderError(const QString& folder, int, const QString& reason) override {
    if (signalled()) return;
    // What was found before the folder shows before its message.
    m_out.flush();
    printPathError(folder, reason);
    m_failed = true;
  }

  // Between folders, start folders too, every 10 ms or so: what was found
  // goes out by then, and a reader that has gone away ends the walk even
  // when no further match comes to find out through a failed write.
  void dispatch() {
    if (signalled()) return;
    if (m_form == Form::Quiet) return;
    m_out.flushPending();
    if (m_out.readerGone()) m_search.requestStop();
  }

  bool stopping() const { return m_out.stopped() || stopSignal() || (m_form == Form::Quiet && m_matched); }
  bool matched() const { return m_matched; }
  bool failed() const { return m_failed; }
  void fail() { m_failed = true; }

 private:
  // Whether a stop signal has come; the walk is then asked to end.
  bool signalled() {
    if (!stopSignal()) return false;
    m_search.requestStop();
    return true;
  }

  Output& m_out;
  CFileSearch& m_search;
  const Form m_form;
  const Shown m_shown;
  const char m_terminator;
  const bool m_withExports;
  std::string m_piece;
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

// An argument that holds a '/' names no file, since no name holds one; nor
// do "." and "..". So it is a FOLDER, also where PATTERN is expected.
bool isFolderArgument(const QString& argument) {
  return argument.contains(u'/') || argument == u"." || argument == u"..";
}

}  // namespace

int findCommand(const QStringList& args) {
  CommandLine line(QStringLiteral("find"), Messages::tr("[OPTIONS] PATTERN [FOLDER...]"),
                   Messages::tr("Prints the full path of every file in each FOLDER whose name matches PATTERN,\n"
                                "one a line, as they are found. PATTERN is case-insensitive, with * for any\n"
                                "characters and ? for one; several patterns are separated by ';'. The FOLDERs\n"
                                "are walked in the order given; without one, the current folder is. Without\n"
                                "PATTERN, before a FOLDER that holds a '/' (as ./src), every name matches.\n"
                                "The options below -q filter the entries further; folders are printed only\n"
                                "with -t d."),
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
  const QCommandLineOption index(QStringLiteral("index"),
                                 Messages::tr("take folders that have not changed from the index ('ombrix index'), "
                                              "and put those that have into it"));
  for (const QCommandLineOption* option : {&subfolders, &localOnly, &print0, &threads, &json, &quiet, &index})
    line.addOption(*option);
  addFilterOptions(line);
  if (!line.parse(args)) return kExitOk;
  auto isSet = [&](const QCommandLineOption& option) { return line.isSet(option.names().last()); };

  QStringList folders = line.arguments();
  if (folders.isEmpty()) throw line.usageError(Messages::tr("missing PATTERN"));
  const QString pattern = isFolderArgument(folders.first()) ? QStringLiteral("*") : folders.takeFirst();
  if (folders.isEmpty()) folders << QDir::currentPath();
  if (isSet(print0) && isSet(json)) throw line.usageError(Messages::tr("--print0 and --json exclude each other"));
  const int threadsWanted = isSet(threads) ? threadCount(line, line.value(threads.names().last())) : 0;
  const Form form = isSet(quiet) ? Form::Quiet : isSet(json) ? Form::Json : Form::Paths;
  const CSearchOptions filters = filterOptions(line, QDateTime::currentDateTime());

  Output out;
  auto search = std::make_shared<CFileSearch>();
  Printer printer(out, *search, form, out.terminal() ? Shown::Terminal : Shown::Bytes, isSet(print0) ? '\0' : '\n',
                  !filters.exportPattern.isEmpty());
  search->setEvents(&printer);
  if (form == Form::Json)
    search->setKeepFiles(false);
  else
    search->setPathSink(&printer, printer.sinkTerminator());
  search->setInputDispatcher([&printer] { printer.dispatch(); });
  search->setThreads(threadsWanted);
  search->setIncludeSubfolders(isSet(subfolders) || limitsDepth(line));
  search->setOptions(filters);
  search->setLocalDrivesOnly(isSet(localOnly));
  if (isSet(index)) search->setIndex(std::make_shared<CFileIndex>(), IndexUse::Refresh);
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
