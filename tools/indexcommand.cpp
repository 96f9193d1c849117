// SPDX-License-Identifier: MIT
#include "commandline.h"
#include "commands.h"
#include "messages.h"
#include "stopsignals.h"
#include "terminaltext.h"

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ombrix::cli {
namespace {

// The update's progress on one line of the terminal that it rewrites, and
// the folders it could not read on standard error.
class Progress final : public CFileIndexEvents {
 public:
  // terminal: whether standard output is one. Without it no progress is written, but folders that
  // fail are still reported and remembered.
  explicit Progress(bool terminal) : m_terminal(terminal) {}

  void progress(const CFileIndexProgress& p, bool& cancel) override {
    // SIGINT, SIGTERM or SIGHUP: the index stays as it was.
    if (stopSignal()) {
      cancel = true;
      clear();
      return;
    }
    // finish() takes its totals from this copy, so it is kept up to date even when nothing is
    // drawn.
    m_last = p;
    if (!m_terminal) return;
    const QString counts = Messages::tr("%1 folders, %2 entries").arg(p.folders).arg(p.entries);
    std::string line = encodeName(counts).toStdString();
    if (!p.currentFolder.isEmpty()) {
      // One line, whatever the folder: a longer one would wrap, and the
      // carriage return would rewrite only its last part.
      const int room = width() - static_cast<int>(counts.size()) - 3;
      if (room > 8) {
        line += ": ";
        appendShown(line, encodeName(m_compact.CompactPath(p.currentFolder, room)).toStdString(), Shown::Terminal);
      }
    }
    show(line);
  }

  void folderError(const QString& folder, int, const QString& reason) override {
    // The message would otherwise start in the middle of the progress line when both streams go to
    // the same terminal. The next progress() draws the line again.
    clear();
    printPathError(folder, reason);
    // The update goes on; this only turns the exit code into kExitError at the end.
    m_failed = true;
  }

  // The last line: what the index now holds.
  void finish() {
    if (!m_terminal) return;
    QString line = Messages::tr("%1 folders, %2 entries indexed.").arg(m_last.folders).arg(m_last.entries);
    if (m_last.unsettled > 0)
      line +=
          u' ' + Messages::tr("%1 folders changed too lately to be kept: searches list them.").arg(m_last.unsettled);
    show(encodeName(line).toStdString());
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // The line break has made the totals a finished line, which a later clear() must not erase.
    m_shown = false;
  }
  // Takes the progress line off the terminal so that other output starts in the first column. It
  // does nothing when no line is shown, so it can be called at any time, also without a terminal,
  // where show() never runs.
  void clear() {
    if (!m_shown) return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    m_shown = false;
  }
  bool failed() const { return m_failed; }

 private:
  // Asked anew for each drawing, so a resized window counts from the next one. 80 stands in when
  // the size cannot be read or is reported as 0 columns.
  static int width() {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }
  // Writes over the line from its start, then erases what a longer one before it left behind. No
  // line break follows, so without the flush the text could stay in the buffer of stdout.
  void show(const std::string& line) {
    const std::string bytes = "\r" + line + "\033[K";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    m_shown = true;
  }

  const bool m_terminal;
  // Whether a line without its line break stands on the terminal; set by show(), and reset once it
  // is erased or ended.
  bool m_shown = false;
  bool m_failed = false;
  CFileIndexProgress m_last;
  CFileSearch m_compact;  // for CompactPath() alone
};

}  // namespace

int indexCommand(const QStringList& args) {
  CommandLine line(QStringLiteral("index"), Messages::tr("[OPTIONS] [FOLDER...]"),
                   Messages::tr("Builds the index of each FOLDER and every folder below it, on local drives only;\n"
                                "without a FOLDER, of every local drive. 'ombrix find --index' then takes the\n"
                                "folders that have not changed since from the index, and lists the others. The\n"
                                "index is the user's own, in $XDG_CACHE_HOME/ombrix (~/.cache/ombrix), and holds\n"
                                "what the last 'ombrix index' met: folders that have not changed are taken from\n"
                                "the index as it was, so running it again costs little more than a look at each\n"
                                "folder."),
                   Messages::tr("On a terminal it shows the folders and entries so far and the folder it reads,\n"
                                "on one line; otherwise it prints nothing but the folders it could not read.\n"
                                "\n"
                                "Exit status: 0 when all went well; 1 when a folder could not be read (the\n"
                                "others are indexed) or the index could not be written; 2 for a usage error."));
  const QCommandLineOption threads({QStringLiteral("j"), QStringLiteral("threads")},
                                   Messages::tr("read folders with N threads (default: chosen from the CPUs)"),
                                   QStringLiteral("N"));
  line.addOption(threads);
  if (!line.parse(args)) return kExitOk;

  CFileIndex index;
  // Without -j the index keeps its own choice of threads.
  if (line.isSet(QStringLiteral("threads"))) index.setThreads(threadCount(line, line.value(QStringLiteral("threads"))));
  Progress progress(::isatty(STDOUT_FILENO) == 1);
  index.setEvents(&progress);
  const QStringList folders = line.arguments();
  try {
    index.update(folders);
  } catch (const Error& error) {
    // The progress line has to go before any message, be it printed below or by whoever catches
    // the error thrown again.
    progress.clear();
    if (error.number() != kPathNotFound) throw;
    // Which folder, and why, as find says it.
    for (const QString& folder : folders) {
      // Each folder is looked at again, in the order typed, and the first that has a problem is
      // the one reported.
      const QString reason = entryProblem(folder, true);
      if (!reason.isEmpty()) {
        printPathError(folder, reason);
        return kExitError;
      }
    }
    printPathError(folders.value(0), systemReason(ENOTDIR));
    return kExitError;
  }
  // Comes before finish(), which would otherwise print the totals of a cancelled update as
  // indexed.
  if (stopSignal()) return kExitError;  // main() gives the signal's status
  progress.finish();
  return progress.failed() ? kExitError : kExitOk;
}

}  // namespace ombrix::cli
