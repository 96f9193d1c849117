// SPDX-License-Identifier: MIT
#include "index/indexfolder.h"
#include "index/indexsession.h"
#include "walk/errorreason.h"
#include "walk/namepattern.h"
#include "walk/startfolder.h"
#include "walk/walker.h"

#include <ombrix/cfileindex.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace ombrix {

void CFileIndexEvents::folderError(const QString&, int, const QString&) {}

// The receiver is borrowed: nothing here deletes it, and null means that nobody is told. A thread
// count of 0 goes to helpersFor() as it is.
struct CFileIndex::Impl {
  QString folder;
  CFileIndexEvents* events = nullptr;
  int threads = 0;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Reports an update's progress; a cancel ends the walk at once.
class UpdateSink final : public WalkSink {
 public:
  UpdateSink(CFileIndexEvents* events, const IndexSession& session) : m_events(events), m_session(session) {}

  // Limits progress calls to one per kProgressInterval, by the steady clock, so that changes to
  // the system time don't disturb it. After a report at 0 ms, a folder at 60 ms passes silently
  // and one at 130 ms is reported.
  bool folder(const FolderMatches& folder) override {
    if (!m_events) return true;
    const Clock::time_point now = Clock::now();
    if (now - m_last < kProgressInterval) return true;
    m_last = now;
    return report(folder.pathText);
  }
  // Errors skip the interval, so that none is lost. The receiver gets no cancel flag here; the
  // result repeats a cancel made in an earlier progress call.
  bool folderError(std::string_view, const QString& pathText, int error) override {
    if (m_events) m_events->folderError(pathText, error, errorReason(error));
    return !m_cancelled;
  }
  bool between() override { return !m_cancelled; }

  // Reads the session's counts at the moment of the call and hands m_cancelled to the receiver,
  // the one place where it can become true.
  bool report(const QString& current) {
    if (!m_events) return true;
    const CFileIndexProgress progress{m_session.folders(), m_session.entries(), m_session.unsettled(), current};
    m_events->progress(progress, m_cancelled);
    return !m_cancelled;
  }
  bool cancelled() const { return m_cancelled; }

 private:
  CFileIndexEvents* m_events;
  const IndexSession& m_session;
  Clock::time_point m_last{};
  bool m_cancelled = false;
};

}  // namespace

CFileIndex::CFileIndex() : CFileIndex(decodeName(defaultIndexFolder().toStdString())) {}
CFileIndex::CFileIndex(const QString& folder) : m_impl(std::make_unique<Impl>()) { m_impl->folder = folder; }
CFileIndex::~CFileIndex() = default;

QString CFileIndex::folder() const { return m_impl->folder; }
void CFileIndex::setEvents(CFileIndexEvents* receiver) { m_impl->events = receiver; }
void CFileIndex::setThreads(int threads) { m_impl->threads = std::max(0, threads); }

void CFileIndex::update(const QStringList& folders) {
  const QStringList given = folders.isEmpty() ? QStringList{QStringLiteral("/")} : folders;
  std::vector<StartFolder> starts;
  // Every start folder is opened before the session exists, so an exception from one of them comes
  // before the rebuild begins.
  for (const QString& folder : given) starts.push_back(openStartFolder(folder));

  const auto cannotWrite = [this](int error) {
    return Error(kDeviceIOError, QCoreApplication::translate("Ombrix", "Cannot write the index in \"%1\": %2")
                                     .arg(m_impl->folder, errorReason(error)));
  };
  IndexSession session(encodeName(m_impl->folder), IndexSession::Mode::Rebuild);
  if (session.error() != 0) throw cannotWrite(session.error());

  // Only the index is wanted: no match is made, and every name is looked at
  // as it is written down.
  const NamePattern everything(QStringLiteral("*"));
  WalkOptions options;
  options.pattern = &everything;
  options.includeSubfolders = true;
  options.localDrivesOnly = true;
  options.wantRecords = false;
  options.helpers = helpersFor(m_impl->threads);
  options.index = &session;
  UpdateSink sink(m_impl->events, session);
  for (StartFolder& start : starts) {
    // Opened through the descriptor already held, not by path, so a rename in between cannot lead
    // to another folder. A failure is reported and the remaining start folders are still walked.
    UniqueFd folder(::openat(start.where.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
      const int error = errno;
      sink.folderError(start.path, decodeName(start.path), error);
    } else {
      walkTree(std::move(folder), start.path, options, sink);
    }
    // Leaves without commit(), as the cancel below does.
    if (sink.cancelled()) return;
  }
  // Reports the final counts whatever the interval, with an empty current folder; this is the last
  // chance to cancel before the commit.
  if (!sink.report(QString())) return;
  if (const int error = session.commit()) throw cannotWrite(error);
}

}  // namespace ombrix
