// SPDX-License-Identifier: MIT
#include "index/indexsession.h"
#include "match/entryfilter.h"
#include "records/fdresult.h"
#include "records/filelistcore.h"
#include "records/filerecord.h"
#include "walk/errorreason.h"
#include "walk/namepattern.h"
#include "walk/startfolder.h"
#include "walk/walker.h"

#include <ombrix/cfileindex.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrix {

void CFileSearchEvents::folderError(const QString&, int, const QString&) {}

namespace {
struct SearchSettings {
  CFileSearchEvents* events = nullptr;
  std::function<void()> dispatch;
  CFilePathSink* pathSink = nullptr;
  char terminator = '\n';
  bool keepFiles = true;
  int threads = 0;
  bool stopRequested = false;
  bool includeSubfolders = false;
  bool localDrivesOnly = false;
  std::shared_ptr<const CFileIndex> index;
  IndexUse indexUse = IndexUse::Read;
  QString searchPath;
  CSearchOptions options;
  std::shared_ptr<CFileList> files = std::make_shared<CFileList>();
};
}  // namespace

struct CFileSearch::Impl : SearchSettings {};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDispatchInterval = std::chrono::milliseconds(10);

// Raises the events of a walk. Holds the search for the walk's length, so
// that it can tell when every other holder has let go.
class SearchSink final : public WalkSink {
 public:
  SearchSink(SearchSettings& settings, std::shared_ptr<CFileSearch> self)
      : m_settings(settings), m_self(std::move(self)), m_lastDispatch(Clock::now()) {}

  // The receiver is read anew before every event: a handler may switch it,
  // or drop it and destroy itself, and the next event must go where the
  // search now points.
  bool folder(const FolderMatches& folder) override {
    if (stopped()) return false;
    if (CFileSearchEvents* events = m_settings.events) {
      bool cancel = false;
      events->SearchStatus(folder.pathText, cancel);
      if (cancel || stopped()) return false;
    }
    if (m_settings.pathSink) {
      for (std::string_view block = folder.lines.next(); !block.empty(); block = folder.lines.next()) {
        m_settings.pathSink->foundPaths(block);
        if (stopped()) return false;
      }
      return true;
    }
    if (folder.count == 0) return true;
    if (!m_settings.keepFiles) {
      for (size_t i = 0; i < folder.count; ++i) {
        // Without a receiver no handler runs that could set one.
        CFileSearchEvents* const events = m_settings.events;
        if (!events) return true;
        const MatchEntry& e = folder.entries[i];
        const auto record = std::make_shared<FileRecord>(
            folder.pathText, decodeName(folder.names.substr(e.offset, e.length)), static_cast<EntryKind>(e.kind));
        if (folder.exports && folder.exports[i]) record->setMatchedExports(folder.exports[i]);
        events->Found(record);
        if (stopped()) return false;
      }
      return true;
    }
    // Held here: a handler that clears the list leaves these records valid.
    const std::shared_ptr<FileListCore> core = fileListCore(*m_settings.files);
    const FileListCore::FolderRef where = core->appendFolder(folder.path, folder.pathHash, folder.names);
    for (size_t i = 0; i < folder.count; ++i) {
      const size_t index = core->appendMatch(where, folder.entries[i]);
      if (folder.exports && folder.exports[i]) core->setMatchedExports(index, folder.exports[i]);
      if (CFileSearchEvents* const events = m_settings.events) {
        const std::shared_ptr<CFileInfo> record = core->eventRecord(index, folder.pathText, m_spare);
        events->Found(record);
      }
      if (stopped()) return false;
    }
    return true;
  }

  bool folderError(std::string_view, const QString& pathText, int error) override {
    if (stopped()) return false;
    if (m_settings.events) m_settings.events->folderError(pathText, error, errorReason(error));
    return !stopped();
  }

  bool between() override {
    if (m_settings.dispatch && Clock::now() - m_lastDispatch >= kDispatchInterval) {
      m_settings.dispatch();
      m_lastDispatch = Clock::now();
    }
    return !stopped();
  }

 private:
  // True once a stop was asked for, or the caller's holders have all let go.
  bool stopped() const { return m_settings.stopRequested || (m_self && m_self.use_count() <= 1); }

  SearchSettings& m_settings;
  std::shared_ptr<CFileSearch> m_self;
  Clock::time_point m_lastDispatch;
  std::shared_ptr<ListedRecord> m_spare;
};

}  // namespace

CFileSearch::CFileSearch() : m_impl(std::make_unique<Impl>()) {}
CFileSearch::~CFileSearch() = default;

void CFileSearch::setEvents(CFileSearchEvents* receiver) { m_impl->events = receiver; }
void CFileSearch::setInputDispatcher(std::function<void()> dispatch) { m_impl->dispatch = std::move(dispatch); }
void CFileSearch::setPathSink(CFilePathSink* sink, char terminator) {
  m_impl->pathSink = sink;
  m_impl->terminator = terminator;
}
void CFileSearch::setKeepFiles(bool keep) { m_impl->keepFiles = keep; }
void CFileSearch::setThreads(int threads) { m_impl->threads = std::max(0, threads); }
void CFileSearch::requestStop() { m_impl->stopRequested = true; }
void CFileSearch::setIncludeSubfolders(bool value) { m_impl->includeSubfolders = value; }
void CFileSearch::setLocalDrivesOnly(bool value) { m_impl->localDrivesOnly = value; }
void CFileSearch::setSearchPath(const QString& folder) { m_impl->searchPath = folder; }
void CFileSearch::setIndex(std::shared_ptr<const CFileIndex> index, IndexUse use) {
  m_impl->index = std::move(index);
  m_impl->indexUse = use;
}
void CFileSearch::setOptions(const CSearchOptions& options) { m_impl->options = options; }
const CSearchOptions& CFileSearch::options() const { return m_impl->options; }
std::shared_ptr<CFileList> CFileSearch::Files() const { return m_impl->files; }

void CFileSearch::Search(const QString& pattern) {
  m_impl->files->clear();
  m_impl->stopRequested = false;
  const NamePattern names(pattern);
  const unsigned threads = m_impl->threads == 0 ? walkHelperThreads() + 1 : static_cast<unsigned>(m_impl->threads);
  const EntryFilter filter(names, m_impl->options, m_impl->includeSubfolders, threads);

  StartFolder start = openStartFolder(m_impl->searchPath);

  SearchSink sink(*m_impl, weak_from_this().lock());
  FdResult folder = FdResult::ofCall(::openat(start.where.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Closed before the walk, which may have few descriptors to spare.
  start.where.reset();
  if (!folder.ok()) {
    sink.folderError(start.path, decodeName(start.path), folder.error());
    return;
  }

  WalkOptions options;
  options.pattern = &names;
  options.filter = &filter;
  options.includeSubfolders = m_impl->includeSubfolders;
  options.localDrivesOnly = m_impl->localDrivesOnly;
  options.wantRecords = m_impl->pathSink == nullptr;
  options.wantLines = m_impl->pathSink != nullptr;
  options.lineTerminator = m_impl->terminator;
  options.helpers = threads - 1;
  options.mostHelpers = m_impl->threads == 0 ? walkDiskHelperThreads() : options.helpers;
  std::unique_ptr<IndexSession> index;
  if (m_impl->index) {
    index = std::make_unique<IndexSession>(encodeName(m_impl->index->folder()), m_impl->indexUse == IndexUse::Refresh
                                                                                    ? IndexSession::Mode::Refresh
                                                                                    : IndexSession::Mode::Read);
    options.index = index.get();
  }
  walkTree(folder.take(), std::move(start.path), options, sink);
  // What the search listed anew goes into the index, also after a cancel:
  // each listing is as true as when it was made. Writing may fail (a full
  // disk, a folder made read-only); the search has its results all the same.
  if (index) index->commit();
}

}  // namespace ombrix
