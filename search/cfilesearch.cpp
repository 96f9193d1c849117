#include "cfilesearch.h"

#include "error.h"
#include "filerecord.h"
#include "mounttable.h"
#include "pattern.h"
#include "walkfolder.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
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

constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                           static_cast<unsigned long long>(id.dev));
  }
};

QString childPath(const QString& folder, const QString& name) {
  return folder.size() == 1 && folder.at(0) == QLatin1Char('/') ? folder + name
                                                                 : folder + QLatin1Char('/') + name;
}

// One walk of the tree below the start folder, depth first, with an explicit
// stack of the folders whose subfolders are still to come.
class Walk {
 public:
  Walk(SearchSettings& impl, const NamePattern& pattern, std::shared_ptr<CFileSearch> self)
      : m_impl(impl), m_pattern(pattern), m_self(std::move(self)), m_lastDispatch(Clock::now()) {
    if (impl.localDrivesOnly) m_mounts = MountTable::system();
  }

  void run(UniqueFd start, QString startPath, QByteArray startBytes) {
    m_startBytes = std::move(startBytes);
    if (!visit(std::move(start), std::move(startPath), std::string())) return;
    while (!m_frames.empty()) {
      const size_t index = m_frames.size() - 1;
      Frame& top = m_frames.back();
      if (top.next == top.subfolders.size()) {
        popFrame();
        continue;
      }
      std::string name = std::move(top.subfolders[top.next++]);
      const int parent = ensureOpen(index);
      if (parent < 0) {
        popFrame();
        continue;
      }
      UniqueFd child(::openat(parent, name.c_str(), kSubfolderFlags));
      if (!child.valid()) continue;  // gone, unreadable, or no longer a folder
      if (!dispatchInput()) return;
      QString path = childPath(m_frames[index].path, decodeName(name));
      if (!visit(std::move(child), std::move(path), std::move(name))) return;
    }
  }

 private:
  struct Frame {
    UniqueFd fd;
    std::string name;  // relative to the frame below
    QString path;
    FolderId id;
    std::vector<std::string> subfolders;
    size_t next = 0;
  };

  // True once the caller's holders have all let go of the search.
  bool released() const { return m_self && m_self.use_count() <= 1; }

  bool dispatchInput() {
    if (!m_impl.dispatch) return !released();
    if (Clock::now() - m_lastDispatch < kDispatchInterval) return true;
    m_impl.dispatch();
    m_lastDispatch = Clock::now();
    return !released();
  }

  // Lists one folder and raises its events. Returns false when the search
  // must end.
  bool visit(UniqueFd fd, QString path, std::string name) {
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return true;
    const FolderId id{st.st_dev, st.st_ino};
    if (m_impl.localDrivesOnly && !m_mounts.isLocal(st.st_dev)) return true;
    if (!m_visited.insert(id).second) return true;  // seen through another mount
    if (released()) return false;
    if (m_impl.events) {
      bool cancel = false;
      m_impl.events->SearchStatus(path, cancel);
      if (cancel || released()) return false;
    }
    if (!m_listing.read(fd.get(), m_pattern, m_impl.includeSubfolders)) return true;

    m_matches.clear();
    m_folders.clear();
    for (const FolderListing::Entry& e : m_listing.entries())
      (e.kind == EntryKind::Folder ? m_folders : m_matches).push_back(&e);
    const auto byName = [this](const FolderListing::Entry* a, const FolderListing::Entry* b) {
      return m_listing.name(*a) < m_listing.name(*b);
    };
    std::sort(m_matches.begin(), m_matches.end(), byName);

    for (const FolderListing::Entry* e : m_matches) {
      std::shared_ptr<CFileInfo> record = makeFileRecord(path, decodeName(m_listing.name(*e)), e->kind);
      m_impl.files->insert(record);
      if (released()) return false;
      if (m_impl.events) m_impl.events->Found(record);
    }

    if (m_folders.empty()) return true;
    std::sort(m_folders.begin(), m_folders.end(), byName);
    std::vector<std::string> subfolders;
    subfolders.reserve(m_folders.size());
    for (const FolderListing::Entry* e : m_folders) subfolders.emplace_back(m_listing.name(*e));
    m_frames.push_back(Frame{std::move(fd), std::move(name), std::move(path), id, std::move(subfolders), 0});
    ++m_openCount;
    trimOpenFolders();
    return true;
  }

  void popFrame() {
    if (m_frames.back().fd.valid()) --m_openCount;
    m_frames.pop_back();
  }

  void trimOpenFolders() {
    for (size_t i = 0; m_openCount > kMaxOpenFolders && i + 1 < m_frames.size(); ++i) {
      if (!m_frames[i].fd.valid()) continue;
      m_frames[i].fd.reset();
      --m_openCount;
    }
  }

  // The descriptor of frame index, opening it again from the nearest open
  // frame below when it was given up. A folder that is no longer the one
  // listed (renamed or replaced meanwhile) gives -1.
  int ensureOpen(size_t index) {
    if (m_frames[index].fd.valid()) return m_frames[index].fd.get();
    size_t base = index;
    while (base > 0 && !m_frames[base - 1].fd.valid()) --base;
    for (size_t i = base; i <= index; ++i) {
      Frame& f = m_frames[i];
      const int fd = i == 0 ? openLongPath(m_startBytes, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::openat(m_frames[i - 1].fd.get(), f.name.c_str(), kSubfolderFlags);
      if (fd < 0) return -1;
      f.fd.reset(fd);
      ++m_openCount;
      struct stat st;
      if (::fstat(fd, &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == f.id)) return -1;
    }
    return m_frames[index].fd.get();
  }

  SearchSettings& m_impl;
  const NamePattern& m_pattern;
  std::shared_ptr<CFileSearch> m_self;
  MountTable m_mounts;
  Clock::time_point m_lastDispatch;
  QByteArray m_startBytes;
  std::vector<Frame> m_frames;
  size_t m_openCount = 0;
  std::unordered_set<FolderId, FolderIdHash> m_visited;
  FolderListing m_listing;
  std::vector<const FolderListing::Entry*> m_matches;
  std::vector<const FolderListing::Entry*> m_folders;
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
  const auto notFound = [&given] {
    return Error(kPathNotFound, QStringLiteral("Path not found: \"%1\"").arg(given));
  };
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
