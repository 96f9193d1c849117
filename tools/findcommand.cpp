// SPDX-License-Identifier: MIT
#include "commands.h"
#include "output.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ombrix::cli {
namespace {

qint64 nowMs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes the matches as the search hands them over, as bytes, so that
// memory stays flat whatever their number; folders that cannot be read go
// to standard error.
class Printer final : public CFileSearchEvents, public CFilePathSink {
 public:
  explicit Printer(Output& out) : m_out(out) {}

  void foundPaths(std::string_view block) override {
    if (!m_out.stopped()) m_out.write(block);
  }

  void Found(const std::shared_ptr<CFileInfo>&) override {}

  void SearchStatus(const QString&, bool& Cancel) override {
    // A reader watching the output sees matches within a few milliseconds,
    // while a fast search still writes in large blocks.
    if (!m_out.empty()) {
      const qint64 now = nowMs();
      if (now - m_lastFlush >= kFlushMs) {
        m_out.flush();
        m_lastFlush = now;
      }
    }
    if (m_out.stopped()) Cancel = true;
  }

  void folderError(const QString& folder, int, const QString& reason) override {
    m_failed = true;
    m_out.flush();
    std::fprintf(stderr, "ombrix: %s: %s\n", encodeName(folder).constData(), reason.toLocal8Bit().constData());
  }

  bool failed() const { return m_failed; }

 private:
  static constexpr qint64 kFlushMs = 10;
  Output& m_out;
  qint64 m_lastFlush = nowMs();
  bool m_failed = false;
};

}  // namespace

int findCommand(const QStringList& args) {
  QStringList positional;
  bool subfolders = false;
  bool localOnly = false;
  bool optionsDone = false;
  for (const QString& arg : args) {
    if (!optionsDone && arg == QLatin1String("--")) {
      optionsDone = true;
    } else if (!optionsDone && arg == QLatin1String("--subfolders")) {
      subfolders = true;
    } else if (!optionsDone && arg == QLatin1String("--local-drives-only")) {
      localOnly = true;
    } else if (!optionsDone && arg.startsWith(u'-') && arg.size() > 1) {
      throw UsageError{};
    } else {
      positional << arg;
    }
  }
  if (positional.size() != 2) throw UsageError{};

  Output out;
  Printer printer(out);
  auto search = std::make_shared<CFileSearch>();
  search->setEvents(&printer);
  search->setPathSink(&printer);
  search->setIncludeSubfolders(subfolders);
  search->setLocalDrivesOnly(localOnly);
  search->setSearchPath(positional[1]);
  search->Search(positional[0]);
  out.finish();
  return printer.failed() ? kExitError : kExitOk;
}

}  // namespace ombrix::cli
