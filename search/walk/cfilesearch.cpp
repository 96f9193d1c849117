// SPDX-License-Identifier: MIT
#include "records/longpath.h"
#include "walk/folderlisting.h"
#include "walk/listingpool.h"
#include "walk/mounttable.h"
#include "walk/namepattern.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace ombrix {

namespace {

struct SearchSettings {
  CFileSearchEvents* events = nullptr;
  std::function<void()> dispatch;
  bool includeSubfolders = false;
  bool localDrivesOnly = false;
  QString searchPath;
  std::shared_ptr<CFileList> files = std::make_shared<CFileList>();
};

using Clock = std::chrono::steady_clock;
constexpr auto kDispatchInterval = std::chrono::milliseconds(10);

// Folders deeper than this many pending levels give up their descriptors,
// shallowest first, and are opened again by name when their turn comes; a
// deep tree then never runs out of descriptors.
constexpr size_t kMaxOpenFolders = 64;

// Folders listed ahead of the events, at most. Each may hold a descriptor,
// and a window may nest a few searches, so this stays well below the usual
// limit of 1024.
constexpr size_t kMaxAhead = 128;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// One walk of the tree below the start folder, depth first, with an explicit
// stack of the folders whose subfolders are still to come. Helper threads
// list folders ahead; events are raised here, in walk order.
class Walk {
 public:
  Walk(SearchSettings& settings, const NamePattern& pattern, std::shared_ptr<CFileSearch> self)
      : m_settings(settings), m_self(std::move(self)), m_lastDispatch(Clock::now()) {
    m_rules.pattern = &pattern;
    m_rules.includeSubfolders = settings.includeSubfolders;
    if (settings.localDrivesOnly) {
      m_mounts = MountTable::system();
      m_rules.mounts = &m_mounts;
    }
  }

  void run(UniqueFd start, QString startPath, QByteArray startBytes) {
    m_startBytes = std::move(startBytes);
    if (!visit(listOpenFolder(std::move(start), std::move(startPath), m_rules, m_scratch), std::string())) return;
    while (!m_frames.empty()) {
      const size_t index = m_frames.size() - 1;
      Frame& top = m_frames.back();
      if (top.next == top.subfolders.size()) {
        popFrame();
        continue;
      }
      const size_t child = top.next++;
      std::string name = std::move(top.subfolders[child]);
      std::shared_ptr<ListingPool::Task> task = std::move(top.tasks[child]);
      FolderResult result;
      if (task) {
        result = m_pool->take(task, m_scratch);
        --m_ahead;
      } else {
        const int parent = ensureOpen(index);
        if (parent < 0) {
          popFrame();
          continue;
        }
        result = listFolder(parent, name, childPath(top.path, decodeName(name)), m_rules, m_scratch);
      }
      if (!dispatchInput()) return;
      if (!visit(std::move(result), std::move(name))) return;
      listAhead(m_frames[index], false);
    }
  }

 private:
  struct Frame {
    std::shared_ptr<UniqueFd> fd;
    std::string name;  // relative to the frame below
    QString path;
    FolderId id;
    std::vector<std::string> subfolders;
    std::vector<std::shared_ptr<ListingPool::Task>> tasks;  // listings begun ahead, by subfolder
    size_t next = 0;                                        // the next subfolder to visit
    size_t requested = 0;                                   // subfolders before this one have been handed to the pool
  };

  // True once the caller's holders have all let go of the search.
  bool released() const { return m_self && m_self.use_count() <= 1; }

  bool dispatchInput() {
    if (!m_settings.dispatch) return !released();
    if (Clock::now() - m_lastDispatch < kDispatchInterval) return true;
    m_settings.dispatch();
    m_lastDispatch = Clock::now();
    return !released();
  }

  // Raises the events of one listed folder. Returns false when the search
  // must end.
  bool visit(FolderResult folder, std::string name) {
    if (!folder.listed) return true;
    if (!m_visited.insert(folder.id).second) return true;  // seen through another mount
    if (released()) return false;
    if (m_settings.events) {
      bool cancel = false;
      m_settings.events->SearchStatus(folder.path, cancel);
      if (cancel || released()) return false;
    }
    for (std::shared_ptr<CFileInfo>& record : folder.matches) {
      m_settings.files->insert(record);
      if (released()) return false;
      if (m_settings.events) m_settings.events->Found(record);
    }
    if (folder.subfolders.empty()) return true;
    const size_t count = folder.subfolders.size();
    m_frames.push_back(Frame{std::move(folder.fd), std::move(name), std::move(folder.path), folder.id,
                             std::move(folder.subfolders), std::vector<std::shared_ptr<ListingPool::Task>>(count)});
    ++m_openCount;
    trimOpenFolders();
    listAhead(m_frames.back(), true);
    return true;
  }

  // Hands the frame's next subfolders to the helper threads, as far as the
  // limit allows. A new folder's subfolders come next in walk order, so they
  // go before whatever is queued.
  void listAhead(Frame& frame, bool urgent) {
    if (frame.requested == frame.subfolders.size() || m_ahead >= kMaxAhead || !frame.fd) return;
    if (!m_pool) {
      if (m_threads == 0) return;
      m_pool = std::make_unique<ListingPool>(m_rules, m_threads);
    }
    std::vector<ListingPool::Request> requests;
    const size_t first = frame.requested;
    while (frame.requested < frame.subfolders.size() && m_ahead < kMaxAhead) {
      const std::string& name = frame.subfolders[frame.requested++];
      requests.push_back({frame.fd, name, childPath(frame.path, decodeName(name))});
      ++m_ahead;
    }
    std::vector<std::shared_ptr<ListingPool::Task>> tasks = m_pool->submit(std::move(requests), urgent);
    for (size_t i = 0; i < tasks.size(); ++i) frame.tasks[first + i] = std::move(tasks[i]);
  }

  void popFrame() {
    if (m_frames.back().fd) --m_openCount;
    m_frames.pop_back();
  }

  void trimOpenFolders() {
    for (size_t i = 0; m_openCount > kMaxOpenFolders && i + 1 < m_frames.size(); ++i) {
      if (!m_frames[i].fd) continue;
      m_frames[i].fd.reset();
      --m_openCount;
    }
  }

  // The descriptor of frame index, opening it again from the nearest open
  // frame below when it was given up. A folder that is no longer the one
  // listed (renamed or replaced meanwhile) gives -1.
  int ensureOpen(size_t index) {
    if (m_frames[index].fd) return m_frames[index].fd->get();
    size_t base = index;
    while (base > 0 && !m_frames[base - 1].fd) --base;
    for (size_t i = base; i <= index; ++i) {
      Frame& f = m_frames[i];
      const int fd = i == 0 ? openLongPath(m_startBytes, kFolderFlags)
                            : ::openat(m_frames[i - 1].fd->get(), f.name.c_str(), kFolderFlags | O_NOFOLLOW);
      if (fd < 0) return -1;
      f.fd = std::make_shared<UniqueFd>(fd);
      ++m_openCount;
      struct stat st;
      if (::fstat(fd, &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == f.id)) return -1;
    }
    return m_frames[index].fd->get();
  }

  SearchSettings& m_settings;
  std::shared_ptr<CFileSearch> m_self;
  MountTable m_mounts;
  ListingRules m_rules;
  Clock::time_point m_lastDispatch;
  QByteArray m_startBytes;
  std::vector<Frame> m_frames;
  size_t m_openCount = 0;
  size_t m_ahead = 0;
  std::unordered_set<FolderId, FolderIdHash> m_visited;
  FolderListing m_scratch;
  unsigned m_threads = ListingPool::helperThreads();
  // Last member: its threads stop before anything they use goes.
  std::unique_ptr<ListingPool> m_pool;
};

}  // namespace

struct CFileSearch::Impl : SearchSettings {};

CFileSearch::CFileSearch() : m_impl(std::make_unique<Impl>()) {}
CFileSearch::~CFileSearch() = default;

void CFileSearch::setEvents(CFileSearchEvents* receiver) { m_impl->events = receiver; }
void CFileSearch::setInputDispatcher(std::function<void()> dispatch) { m_impl->dispatch = std::move(dispatch); }
void CFileSearch::setIncludeSubfolders(bool value) { m_impl->includeSubfolders = value; }
void CFileSearch::setLocalDrivesOnly(bool value) { m_impl->localDrivesOnly = value; }
void CFileSearch::setSearchPath(const QString& folder) { m_impl->searchPath = folder; }
std::shared_ptr<CFileList> CFileSearch::Files() const { return m_impl->files; }

void CFileSearch::Search(const QString& pattern) {
  m_impl->files->clear();
  const NamePattern names(pattern);

  const QString& given = m_impl->searchPath;
  const auto notFound = [&given] { return Error(kPathNotFound, QStringLiteral("Path not found: \"%1\"").arg(given)); };
  if (given.isEmpty()) throw notFound();
  QString start = given.startsWith(QLatin1Char('/')) ? given : childPath(QDir::currentPath(), given);
  while (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
  const QByteArray bytes = encodeName(start);

  // The start folder is the user's choice, so a link to it is followed.
  UniqueFd where(openLongPath(bytes, O_PATH | O_CLOEXEC));
  struct stat st;
  if (!where.valid() || ::fstat(where.get(), &st) != 0 || !S_ISDIR(st.st_mode)) throw notFound();
  UniqueFd folder(::openat(where.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;  // a folder that cannot be read yields nothing

  Walk walk(*m_impl, names, weak_from_this().lock());
  walk.run(std::move(folder), std::move(start), bytes);
}

}  // namespace ombrix
