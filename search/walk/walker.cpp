// SPDX-License-Identifier: MIT
#include "walk/walker.h"

#include "records/filerecord.h"
#include "records/longpath.h"
#include "records/pathhash.h"
#include "walk/devicemounts.h"
#include "walk/folderlisting.h"
#include "walk/indexedlisting.h"
#include "walk/localdrives.h"
#include "walk/usablecpus.h"

#include <ombrix/namecodec.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ombrix {

namespace {

std::atomic<int> g_helperOverride{-1};

// Past this many helpers the walks measured gained nothing more: the kernel
// serialises much of what listing folders of one filesystem needs.
constexpr unsigned kMaxHelpers = 8;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Each listing thread keeps its buffers from one folder to the next up to
// this size; a folder of some 50,000 entries needs more.
constexpr size_t kKeptScratch = size_t{1} << 20;

std::atomic<bool> g_openat2{true};

// Opens name below dirfd as openat() does, and says whether it stayed
// within dirfd's mount: openat2() refuses to cross a mount point, and then
// the folder is opened as usual. Where openat2() is missing or filtered
// out, every folder counts as crossing.
int openWithinMount(int dirfd, const char* name, int flags, bool& within) {
  within = false;
  if (g_openat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_XDEV;
    const int fd = static_cast<int>(::syscall(SYS_openat2, dirfd, name, &how, sizeof how));
    if (fd >= 0) {
      within = true;
      return fd;
    }
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG)
      g_openat2.store(false, std::memory_order_relaxed);
    else if (errno != EXDEV)
      return fd;
  }
  return ::openat(dirfd, name, flags);
}

enum NodeState : uint8_t { kUnclaimed, kClaimed, kListed };

struct Node;
using NodePtr = std::shared_ptr<Node>;

// What listing a folder found.
struct Listing {
  int error = 0;           // the system's error number, when listing failed or ended early
  bool read = false;       // entries were read, perhaps only some
  bool skipped = false;    // not entered: no longer a folder, or not a local drive
  bool duplicate = false;  // the same folder was first claimed through another path
  bool tracked = false;    // on a device mounted more than once, so claimed by identity
  // The device it is on; and its identity, which until exactId is set is
  // its device with the inode that its parent's listing gave. See readFolder().
  dev_t device = 0;
  FolderId id;
  bool exactId = true;
  std::string names;
  std::vector<MatchEntry> entries;
  std::string lines;
  std::vector<NodePtr> children;  // subfolders, in name order
  size_t cost = 0;                // bytes charged to the read-ahead
  bool near = false;              // listed as near the walk, not far ahead of it
  uint32_t queue = 0;             // where the subfolders were queued
};

// One folder of the tree. Made by the listing of its parent, listed by
// whichever thread claims it first, delivered by the walk's own thread and
// freed once everything below it is delivered. A node outlives its
// children, so their parent pointers stay valid.
struct Node {
  Node* parent = nullptr;
  std::string name;    // bytes, as the parent lists it
  uint64_t inode = 0;  // as the parent lists it
  uint32_t depth = 0;
  uint64_t serial = 0;
  uint64_t hash = 0;  // pathHash of the folder's full path
  std::atomic<uint8_t> state{kUnclaimed};
  bool opened = false;  // its parent's count of children to open has been lowered
  std::unique_ptr<Listing> listing;
  // Kept while children remain to be opened through it.
  std::atomic<std::shared_ptr<UniqueFd>> fd;
  std::atomic<uint32_t> unopened{0};

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // A tree listed far ahead of a cancelled walk can be deep: free it level
  // by level rather than recursively.
  ~Node() {
    if (!listing) return;
    std::vector<NodePtr> pending = std::move(listing->children);
    listing.reset();
    while (!pending.empty()) {
      NodePtr node = std::move(pending.back());
      pending.pop_back();
      if (node.use_count() == 1 && node->listing) {
        for (NodePtr& child : node->listing->children) pending.push_back(std::move(child));
        node->listing->children.clear();
      }
    }
  }

  bool claim() {
    uint8_t expected = kUnclaimed;
    return state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel);
  }
  bool listed() const { return state.load(std::memory_order_acquire) == kListed; }
};

std::atomic<uint64_t> g_serial{1};

// The full path of a node, built by appending to the path of the node the
// same thread built last: a thread mostly lists a folder after its parent.
class PathBuilder {
 public:
  explicit PathBuilder(const std::string& root) : m_root(root) {}

  const std::string& pathOf(const Node& node) {
    m_chain.clear();
    const Node* known = nullptr;
    for (const Node* p = &node; p; p = p->parent) {
      if (p->depth < m_stack.size() && m_stack[p->depth].serial == p->serial) {
        known = p;
        break;
      }
      m_chain.push_back(p);
    }
    if (!known) {
      // The root is always the last of the chain.
      m_path = m_root;
      m_stack.assign(1, Level{m_chain.back()->serial, m_path.size()});
      m_chain.pop_back();
    } else {
      m_stack.resize(known->depth + 1);
      m_path.resize(m_stack.back().end);
    }
    // The chain runs from the node up: append it from the top down.
    for (size_t i = m_chain.size(); i-- > 0;) {
      if (m_path.size() != 1 || m_path[0] != '/') m_path += '/';
      m_path += m_chain[i]->name;
      m_stack.push_back(Level{m_chain[i]->serial, m_path.size()});
    }
    return m_path;
  }

  // Where the path of the node's ancestor at depth ends; valid right after
  // pathOf(node).
  size_t endOf(uint32_t depth) const { return m_stack[depth].end; }

 private:
  struct Level {
    uint64_t serial;
    size_t end;
  };
  const std::string& m_root;
  std::string m_path;
  std::vector<Level> m_stack;
  std::vector<const Node*> m_chain;
};

// Asks the open folder for its identity, for a listing that has only the
// one its parent's listing gave.
void makeIdExact(Listing& listing, int fd) {
  struct stat st;
  if (listing.exactId || ::fstat(fd, &st) != 0) return;
  listing.id = FolderId{st.st_dev, st.st_ino};
  listing.exactId = true;
}

// Descriptors kept open so that subfolders can be opened through their
// parent. Bounded, and given up at once when the process runs out. A
// folder opened again once its descriptor is given up must prove to be the
// one listed, so its identity is made exact first.
class DescriptorCache {
 public:
  explicit DescriptorCache(size_t limit) : m_limit(limit) {}

  // Takes fd as node's descriptor, listed in listing, if there is room.
  void keep(Node& node, Listing& listing, UniqueFd& fd) {
    std::lock_guard lock(m_mutex);
    if (m_nodes.size() >= m_limit) return;
    node.fd.store(std::make_shared<UniqueFd>(std::move(fd)));
    m_nodes.emplace(&node, &listing);
  }

  // Once every subfolder is open: the descriptor is needed no more.
  void drop(Node& node) {
    std::lock_guard lock(m_mutex);
    if (m_nodes.erase(&node) != 0) node.fd.store(nullptr);
  }

  // Gives up every descriptor kept, and keeps fewer from now on.
  void shed() {
    std::lock_guard lock(m_mutex);
    for (const auto& [node, listing] : m_nodes) {
      if (const std::shared_ptr<UniqueFd> fd = node->fd.load()) makeIdExact(*listing, fd->get());
      node->fd.store(nullptr);
    }
    m_nodes.clear();
    m_limit /= 2;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<Node*, Listing*> m_nodes;
  size_t m_limit;
};

// The folders claimed for listing, by identity, so that a folder reached
// twice (a bind mount, a mount loop) is listed once, and whether the walk
// has delivered it, so that it is delivered once: where it comes first in
// walk order.
class ClaimedFolders {
 public:
  // False when id was claimed before.
  bool claim(const FolderId& id) {
    const size_t hash = mixed(id);
    Shard& shard = m_shards[hash % kShards];
    std::lock_guard lock(shard.mutex);
    bool added = false;
    shard.slot(id, hash / kShards, &added);
    return added;
  }

  // Marks id delivered; false when it was already.
  bool deliver(const FolderId& id) {
    const size_t hash = mixed(id);
    Shard& shard = m_shards[hash % kShards];
    std::lock_guard lock(shard.mutex);
    Slot* slot = shard.slot(id, hash / kShards, nullptr);
    if (slot->state == Slot::kDelivered) return false;
    slot->state = Slot::kDelivered;
    return true;
  }

  bool delivered(const FolderId& id) {
    const size_t hash = mixed(id);
    Shard& shard = m_shards[hash % kShards];
    std::lock_guard lock(shard.mutex);
    const Slot* slot = shard.find(id, hash / kShards);
    return slot && slot->state == Slot::kDelivered;
  }

 private:
  static constexpr size_t kShards = 32;
  // Open addressing in a flat table: a walk asks for every folder two or
  // three times, and a node-based map made that the walk's largest cost
  // outside the kernel.
  struct Slot {
    enum State : uint8_t { kEmpty, kClaimed, kDelivered };
    FolderId id;
    State state = kEmpty;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Slot> cells;  // a power of two long, at most half full
    size_t used = 0;

    const Slot* find(const FolderId& id, size_t hash) const {
      if (cells.empty()) return nullptr;
      const size_t mask = cells.size() - 1;
      for (size_t i = hash & mask;; i = (i + 1) & mask) {
        if (cells[i].state == Slot::kEmpty) return nullptr;
        if (cells[i].id == id) return &cells[i];
      }
    }
    // id's slot, claimed when it was not there; *added says which.
    Slot* slot(const FolderId& id, size_t hash, bool* added) {
      if ((used + 1) * 2 > cells.size()) grow();
      const size_t mask = cells.size() - 1;
      for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = cells[i];
        if (s.state != Slot::kEmpty && s.id == id) return &s;
        if (s.state == Slot::kEmpty) {
          s.id = id;
          s.state = Slot::kClaimed;
          ++used;
          if (added) *added = true;
          return &s;
        }
      }
    }
    void grow() {
      std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(std::max<size_t>(64, cells.size() * 2)));
      const size_t mask = cells.size() - 1;
      for (const Slot& s : old) {
        if (s.state == Slot::kEmpty) continue;
        size_t i = (mixed(s.id) / kShards) & mask;
        while (cells[i].state != Slot::kEmpty) i = (i + 1) & mask;
        cells[i] = s;
      }
    }
  };
  static size_t mixed(const FolderId& id) {
    const size_t hash = FolderIdHash()(id);
    return hash ^ (hash >> 29);
  }
  Shard m_shards[kShards];
};

// A double-ended queue of folders to list: its owner takes from the back,
// newest first, so that it walks depth first; others take from the front,
// where the largest pieces of work wait.
struct WorkQueue {
  std::mutex mutex;
  std::deque<NodePtr> nodes;
};

size_t descriptorBudget() {
  struct rlimit limit;
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) soft = limit.rlim_cur;
  // Leave most descriptors to the host, which may run searches side by side.
  return static_cast<size_t>(std::clamp<rlim_t>(soft / 8, 2, 256));
}

class Walk {
 public:
  Walk(const WalkOptions& options, WalkSink& sink, std::string root)
      : m_options(options), m_sink(sink), m_rootPath(std::move(root)), m_fds(descriptorBudget()) {
    if (m_options.localDrivesOnly) m_drives = std::make_unique<LocalDrives>();
    // Every listing thread may hold a few descriptors at once, so a low
    // limit on them allows fewer threads.
    const unsigned helpers = options.includeSubfolders ? options.helpers : 0;
    m_helpers = std::min<unsigned>(helpers, static_cast<unsigned>(descriptorBudget()));
    m_queues = std::vector<WorkQueue>(m_helpers + 1);
    m_nearHelpers = m_helpers >= 3 ? m_helpers / 2 : 0;
    m_farBudget = m_options.readAheadBytes / 4 * 3;
    m_nearBudget = m_options.readAheadBytes - m_farBudget;
  }

  ~Walk() { stopHelpers(); }

  // The nodes that the walk's own thread holds are members, so that when the
  // walk ends early the helpers stop before any node goes: they may be
  // listing below one of them.
  void run(UniqueFd start) {
    try {
      walk(std::move(start));
    } catch (...) {
      stopHelpers();
      throw;
    }
    stopHelpers();
  }

 private:
  void walk(UniqueFd start) {
    Lister self(*this, 0);
    m_root = std::make_shared<Node>();
    m_root->serial = g_serial.fetch_add(1, std::memory_order_relaxed);
    m_root->hash = pathHash(m_rootPath);
    m_root->claim();
    std::unique_ptr<Listing> listing;
    try {
      listing = std::make_unique<Listing>();
      readFolder(*m_root, std::move(start), *listing, self, /*force=*/false, /*withinMount=*/false);
    } catch (const std::bad_alloc&) {
      listing.reset();
    }
    publish(*m_root, std::move(listing), self);
    const QString rootText = decodeName(m_rootPath);
    if (!deliver(*m_root, m_rootPath, rootText, self)) return;
    if (!m_root->listing || m_root->listing->children.empty()) return;
    startHelpers();

    std::vector<Frame>& frames = m_frames;
    frames.push_back(Frame{m_root, 0, m_rootPath.size(), rootText.size()});
    std::string path = m_rootPath;
    QString text = rootText;
    while (!frames.empty()) {
      Frame& top = frames.back();
      std::vector<NodePtr>& children = top.node->listing->children;
      if (top.next == children.size()) {
        frames.pop_back();
        continue;
      }
      // Taken out of its parent, so that it goes once its own walk is done.
      m_current = std::move(children[top.next++]);
      NodePtr& child = m_current;
      path.resize(top.pathEnd);
      text.truncate(top.textEnd);
      if (path.size() != 1 || path[0] != '/') {
        path += '/';
        text += u'/';
      }
      path += child->name;
      text += decodeName(child->name);
      waitUntilListed(*child, self);
      if (!m_sink.between()) return;
      if (!deliver(*child, path, text, self)) return;
      if (child->listing && !child->listing->children.empty()) {
        // What the walk delivers next waits in that queue.
        m_focus.store(child->listing->queue, std::memory_order_relaxed);
        if (m_helpers > 0 && m_ahead.load(std::memory_order_relaxed) > m_farBudget / 2)
          feedNear(child->listing->children);
        if (m_nearWaiters.load(std::memory_order_seq_cst) > 0) {
          std::lock_guard lock(m_idleMutex);
          m_focusMoves.fetch_add(1, std::memory_order_relaxed);
          m_budgetCv.notify_all();
        }
        frames.push_back(Frame{std::move(child), 0, path.size(), text.size()});
      }
    }
  }

  struct Frame {
    NodePtr node;
    size_t next;
    size_t pathEnd;
    qsizetype textEnd;
  };

  struct SortKey {
    uint64_t head;  // the name's bytes 0-7, then 8-15, as big-endian numbers
    uint64_t next;
    uint32_t index;
  };

  // What each listing thread keeps from one folder to the next.
  struct Lister {
    Lister(Walk& walk, size_t queue) : paths(walk.m_rootPath), queue(queue) {}
    FolderListing listing;
    PathBuilder paths;
    size_t queue;
    bool near = true;  // what it lists now is near the walk
    // Whether what it lists now counts against the read-ahead: not what the
    // walk's own thread lists to deliver at once.
    bool charge = true;
    // The device of the folder listed last, and whether it may repeat.
    dev_t device = 0;
    bool deviceKnown = false;
    bool deviceRepeats = true;
    std::vector<SortKey> order;
    IndexSession::Thread index;
  };

  // ---- Delivery, on the walk's own thread ----------------------------------

  bool deliver(Node& node, const std::string& path, const QString& text, Lister& self) {
    if (!node.listing) return m_sink.folderError(path, text, ENOMEM);
    if (node.listing->duplicate && !m_claimed.delivered(node.listing->id)) {
      // Claimed first through a path that the walk reaches later: here it
      // comes first in walk order, so it is listed here after all.
      relist(node, self);
    }
    if (!node.listing) return m_sink.folderError(path, text, ENOMEM);
    Listing& listing = *node.listing;
    releaseCost(listing);
    if (listing.skipped || listing.duplicate) {
      listing.children.clear();
      return true;
    }
    if (listing.read) {
      if (listing.tracked && !m_claimed.deliver(listing.id)) {
        listing.children.clear();
        return true;
      }
      const FolderMatches matches{
          path, text, node.hash, listing.names, listing.entries.data(), listing.entries.size(), listing.lines};
      if (!m_sink.folder(matches)) return false;
      // Delivered: only the subfolders are still needed.
      std::string().swap(listing.names);
      std::vector<MatchEntry>().swap(listing.entries);
      std::string().swap(listing.lines);
    }
    if (listing.error != 0 && !m_sink.folderError(path, text, listing.error)) return false;
    return true;
  }

  void releaseCost(Listing& listing) {
    const size_t cost = listing.cost;
    if (cost == 0) return;
    listing.cost = 0;
    const size_t before = m_ahead.fetch_sub(cost, std::memory_order_acq_rel);
    bool notify = before > m_farBudget && before - cost <= m_farBudget;
    if (listing.near) {
      // Helpers waiting to list near are woken once half the near budget is
      // free, not after every folder.
      const size_t nearBefore = m_aheadNear.fetch_sub(cost, std::memory_order_acq_rel);
      notify = notify || (nearBefore > m_nearBudget / 2 && nearBefore - cost <= m_nearBudget / 2 &&
                          m_nearWaiters.load(std::memory_order_relaxed) > 0);
    }
    if (notify) {
      std::lock_guard lock(m_idleMutex);
      m_budgetCv.notify_all();
    }
  }

  void waitUntilListed(Node& node, Lister& self) {
    // What this thread queued last is mostly what it delivers next: taken
    // off here, or the queue would keep every node it listed alive.
    dropTaken(self.queue, &node);
    if (node.listed()) return;
    if (node.claim()) {
      self.charge = false;
      list(node, self);
      self.charge = true;
      return;
    }
    // Another thread lists it. Meanwhile list what this thread queued, or
    // else what comes right after in the lister's queue: both come soon in
    // walk order. Then spin briefly before sleeping.
    const size_t lister = node.parent ? node.parent->listing->queue : 0;
    for (int spin = 0; !node.listed(); ++spin) {
      NodePtr other = popOwn(self.queue);
      if (!other && lister != self.queue) other = takeNear(lister);
      if (other) {
        if (other->claim()) list(*other, self);
        spin = 0;
        continue;
      }
      // A short spin catches a listing about to end; then sleep, since a
      // yielding thread would take the CPU from the lister on a small
      // machine.
      if (spin < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        node.state.wait(kClaimed, std::memory_order_acquire);
      }
    }
  }

  // ---- Listing, on any thread ----------------------------------------------

  void list(Node& node, Lister& self, bool force = false) {
    std::unique_ptr<Listing> listing;
    try {
      listing = std::make_unique<Listing>();
      if (!m_options.index || !listFromIndex(node, *listing, self, force)) {
        bool withinMount = false;
        UniqueFd fd = openFolder(node, *listing, self, withinMount);
        if (fd.valid()) readFolder(node, std::move(fd), *listing, self, force, withinMount);
      }
    } catch (const std::bad_alloc&) {
      // No listing at all stands for a folder that could not be listed for
      // want of memory; the walk reports it as it would a refusal.
      listing.reset();
    }
    markOpened(node);
    publish(node, std::move(listing), self);
  }

  // The node's parent has one child fewer to open, and lets its descriptor
  // go after the last. Before the node is published: once it is, the walk
  // may deliver it and free the parent.
  void markOpened(Node& node) {
    if (node.opened || !node.parent) return;
    node.opened = true;
    Node& parent = *node.parent;
    if (parent.unopened.fetch_sub(1, std::memory_order_acq_rel) == 1) m_fds.drop(parent);
  }

  void relist(Node& node, Lister& self) {
    // Delivered nodes are never claimed again, so this thread has it alone.
    self.charge = false;
    list(node, self, /*force=*/true);
    self.charge = true;
  }

  void publish(Node& node, std::unique_ptr<Listing> listing, Lister& self) {
    node.listing = std::move(listing);
    size_t queued = 0;
    if (node.listing) {
      node.listing->queue = static_cast<uint32_t>(self.queue);
      node.listing->near = self.near;
      if (!self.charge) {
        node.listing->cost = 0;
      } else {
        m_ahead.fetch_add(node.listing->cost, std::memory_order_relaxed);
        if (self.near) m_aheadNear.fetch_add(node.listing->cost, std::memory_order_relaxed);
      }
      // Queued before the node counts as listed: from then on the walk's own
      // thread may take the children out of the listing. Last child first,
      // so that the first is taken next, depth first. A child left unqueued
      // (no memory for the queue) is listed when the walk reaches it.
      const std::vector<NodePtr>& children = node.listing->children;
      // Without helpers nobody else would take them.
      if (m_helpers > 0) {
        try {
          pushAll(self.queue, children);
        } catch (const std::bad_alloc&) {
        }
      }
      queued = children.size();
    }
    node.state.store(kListed, std::memory_order_release);
    node.state.notify_all();
    // This thread takes the first child itself; only the rest is work for
    // others. A chain of single folders is then walked by one thread
    // without a hand-off at each level.
    if (queued > 1) wakeHelpers(queued - 1);
  }

  // The descriptor of the node's parent, for opening the node: the one kept,
  // or else the parent opened again below its nearest ancestor that has one
  // kept, and checked to be the folder listed there.
  std::shared_ptr<UniqueFd> parentDescriptor(const Node& node, Lister& self, int& error) {
    Node& parent = *node.parent;
    if (parent.parent == nullptr) return m_rootDescriptor;
    if (std::shared_ptr<UniqueFd> kept = parent.fd.load()) return kept;
    const Node* base = parent.parent;
    std::shared_ptr<UniqueFd> baseFd;
    for (; base->parent; base = base->parent)
      if ((baseFd = base->fd.load())) break;
    if (!base->parent) baseFd = m_rootDescriptor;
    const std::string& path = self.paths.pathOf(parent);
    size_t from = self.paths.endOf(base->depth);
    while (from < path.size() && path[from] == '/') ++from;
    const int fd = retryOnExhaustion([&] {
      return openBeneath(baseFd->get(), std::string_view(path).substr(from), O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    auto reopened = std::make_shared<UniqueFd>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == parent.listing->id)) {
      error = ESTALE;  // replaced since it was listed
      return nullptr;
    }
    return reopened;
  }

  UniqueFd openFolder(Node& node, Listing& listing, Lister& self, bool& withinMount) {
    int error = 0;
    const std::shared_ptr<UniqueFd> parentFd = parentDescriptor(node, self, error);
    if (!parentFd) {
      listing.error = error;
      return UniqueFd();
    }
    if (m_drives) {
      // Look before entering: an automount point is never triggered, and
      // another filesystem is entered only when it is a local one.
      struct statx stx;
      if (::statx(parentFd->get(), node.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                  STATX_TYPE, &stx) != 0) {
        listing.error = errno;
        return UniqueFd();
      }
      const dev_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
      if (!S_ISDIR(stx.stx_mode) || (stx.stx_attributes & STATX_ATTR_AUTOMOUNT) ||
          (device != node.parent->listing->device && !m_drives->allows(device, -1))) {
        listing.skipped = true;
        return UniqueFd();
      }
    }
    // Where the walk keeps to local drives or claims folders by identity, it
    // needs each folder's own device and inode; elsewhere a folder opened
    // within its parent's mount has its parent's device.
    const bool mayStayWithin = !m_drives && !node.parent->listing->tracked;
    const int fd = retryOnExhaustion([&] {
      return mayStayWithin ? openWithinMount(parentFd->get(), node.name.c_str(), kFolderFlags, withinMount)
                           : ::openat(parentFd->get(), node.name.c_str(), kFolderFlags);
    });
    if (fd < 0) {
      // A folder swapped meanwhile for a link or a file is no folder to walk.
      if (errno == ELOOP || errno == ENOTDIR)
        listing.skipped = true;
      else
        listing.error = errno;
      return UniqueFd();
    }
    return UniqueFd(fd);
  }

  // Runs open() again while the process is out of descriptors: first after
  // giving up every descriptor kept, then after waiting for the walk's other
  // threads to close theirs.
  template <typename Open>
  int retryOnExhaustion(Open open) {
    using namespace std::chrono_literals;
    for (int attempt = 0;; ++attempt) {
      const int fd = open();
      if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
      if (attempt == 0) m_fds.shed();
      if (attempt >= 2000) {
        errno = EMFILE;
        return -1;
      }
      if (attempt < 10)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(1ms);
    }
  }

  void readFolder(Node& node, UniqueFd fd, Listing& listing, Lister& self, bool force, bool withinMount) {
    const bool isRoot = node.parent == nullptr;
    uint64_t folderSize = 0;  // known when asked for below
    if (withinMount) {
      // Opened within its parent's mount, on a device where folders are not
      // claimed: it is on its parent's device, and until a reopen needs more
      // (DescriptorCache), the inode its parent's listing gave will do. That
      // spares a call to the system for most folders.
      listing.device = node.parent->listing->device;
      listing.id = FolderId{listing.device, static_cast<ino_t>(node.inode)};
      listing.exactId = false;
    } else {
      struct stat st;
      if (::fstat(fd.get(), &st) != 0) {
        listing.error = errno;
        return;
      }
      listing.device = st.st_dev;
      listing.id = FolderId{st.st_dev, st.st_ino};
      folderSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
      if (m_drives && (isRoot || node.parent->listing->device != st.st_dev) && !m_drives->allows(st.st_dev, fd.get())) {
        listing.skipped = true;
        return;
      }
      if (!self.deviceKnown || self.device != st.st_dev) {
        self.device = st.st_dev;
        self.deviceRepeats = m_mounts.mayRepeat(st.st_dev);
        self.deviceKnown = true;
      }
      listing.tracked = self.deviceRepeats;
    }
    if (listing.tracked && !m_claimed.claim(listing.id) && !force) {
      listing.duplicate = true;
      return;
    }
    FolderListing& entries = self.listing;
    listing.error = m_options.index
                        ? readWithIndex(*m_options.index, self.index, fd.get(), listing.device, entries,
                                        *m_options.pattern, m_options.includeSubfolders, folderSize)
                        : entries.read(fd.get(), *m_options.pattern, m_options.includeSubfolders, folderSize);
    listing.read = entries.started();
    if (!listing.read) return;
    arrange(node, listing, self);

    if (isRoot) {
      // The start folder stays open for the whole walk: everything else is
      // opened below it.
      m_rootDescriptor = std::make_shared<UniqueFd>(std::move(fd));
    } else if (!listing.children.empty()) {
      node.unopened.store(static_cast<uint32_t>(listing.children.size()), std::memory_order_release);
      m_fds.keep(node, listing, fd);
      // Not kept: closed here, and perhaps opened again for a subfolder.
      if (fd.valid()) makeIdExact(listing, fd.get());
    }
  }

  // A folder whose stamps are still those the index holds is taken from
  // it without being opened; its subfolders are reached by their paths from
  // the start folder, or from the descriptor of the nearest folder kept.
  bool listFromIndex(Node& node, Listing& listing, Lister& self, bool force) {
    const Listing& parent = *node.parent->listing;
    std::shared_ptr<UniqueFd> base = node.parent->parent ? node.parent->fd.load() : m_rootDescriptor;
    const char* path = node.name.c_str();
    if (!base) {
      const std::string& full = self.paths.pathOf(node);
      const size_t from = m_rootPath.size() == 1 ? 1 : m_rootPath.size() + 1;
      if (full.size() - from >= PATH_MAX) return false;
      base = m_rootDescriptor;
      path = full.c_str() + from;
    }
    uint64_t inode = 0;
    if (!takeFromIndex(*m_options.index, self.index, base->get(), path, parent.device, self.listing, *m_options.pattern,
                       m_options.includeSubfolders, inode))
      return false;
    listing.device = parent.device;
    listing.id = FolderId{parent.device, static_cast<ino_t>(inode)};
    listing.tracked = parent.tracked;
    if (listing.tracked && !m_claimed.claim(listing.id) && !force) {
      listing.duplicate = true;
      return true;
    }
    listing.read = true;
    arrange(node, listing, self);
    if (!listing.children.empty())
      node.unopened.store(static_cast<uint32_t>(listing.children.size()), std::memory_order_release);
    return true;
  }

  // Orders what was read of the folder into its matches and its subfolders.
  void arrange(Node& node, Listing& listing, Lister& self) {
    FolderListing& entries = self.listing;
    // Matches first, then subfolders, each in byte order of their names.
    // Sorted on each name's first sixteen bytes as two numbers, so that most
    // comparisons touch no name at all: names that share their first eight
    // bytes (file1234…) are common.
    const std::vector<FolderListing::Entry>& all = entries.entries();
    std::vector<SortKey>& order = self.order;
    order.resize(all.size());
    const auto word = [](std::string_view name, size_t from) {
      uint64_t value = 0;
      if (name.size() > from) std::memcpy(&value, name.data() + from, std::min<size_t>(8, name.size() - from));
      if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
      return value;
    };
    // Matches from the front, subfolders from the back.
    size_t matches = 0, folders = order.size();
    for (size_t i = 0; i < all.size(); ++i) {
      const std::string_view name = entries.name(all[i]);
      const SortKey key{word(name, 0), word(name, 8), static_cast<uint32_t>(i)};
      order[all[i].kind == EntryKind::Folder ? --folders : matches++] = key;
    }
    const auto before = [&](const SortKey& a, const SortKey& b) {
      if (a.head != b.head) return a.head < b.head;
      if (a.next != b.next) return a.next < b.next;
      const std::string_view nameA = entries.name(all[a.index]), nameB = entries.name(all[b.index]);
      return nameA.substr(std::min<size_t>(16, nameA.size())) < nameB.substr(std::min<size_t>(16, nameB.size()));
    };
    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(matches), before);
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(matches), order.end(), before);

    const std::string* path = m_options.wantLines ? &self.paths.pathOf(node) : nullptr;
    const bool atRoot = path && path->size() == 1 && (*path)[0] == '/';
    if (m_options.wantRecords) listing.entries.reserve(matches);
    if (path) listing.lines.reserve(matches * (path->size() + 2) + entries.namesSize());
    for (size_t i = 0; i < matches; ++i) {
      const FolderListing::Entry& e = all[order[i].index];
      const std::string_view name = entries.name(e);
      if (m_options.wantRecords) {
        listing.entries.push_back(MatchEntry{static_cast<uint32_t>(listing.names.size()),
                                             static_cast<uint16_t>(name.size()), static_cast<uint8_t>(e.kind),
                                             pathHashChild(node.hash, name)});
        listing.names += name;
      }
      if (path) {
        listing.lines += *path;
        if (!atRoot) listing.lines += '/';
        listing.lines += name;
        listing.lines += m_options.lineTerminator;
      }
    }
    listing.children.reserve(order.size() - matches);
    for (size_t i = matches; i < order.size(); ++i) {
      const std::string_view name = entries.name(all[order[i].index]);
      auto child = std::make_shared<Node>();
      child->parent = &node;
      child->name.assign(name);
      child->inode = all[order[i].index].inode;
      child->depth = node.depth + 1;
      child->serial = g_serial.fetch_add(1, std::memory_order_relaxed);
      child->hash = pathHashChild(node.hash, name);
      listing.children.push_back(std::move(child));
    }
    // What one huge folder needed is not kept for the rest of the walk.
    if (order.capacity() * sizeof(SortKey) > kKeptScratch) std::vector<SortKey>().swap(order);
    entries.trim(kKeptScratch);
    listing.cost = sizeof(Listing) + listing.names.capacity() + listing.entries.capacity() * sizeof(MatchEntry) +
                   listing.lines.capacity() + listing.children.capacity() * sizeof(NodePtr);
    for (const NodePtr& child : listing.children) listing.cost += sizeof(Node) + 32 + child->name.capacity();
  }

  // ---- The helper threads ----------------------------------------------------

  // Last first, so that the first is taken next: depth first.
  void pushAll(size_t queue, const std::vector<NodePtr>& nodes) {
    WorkQueue& q = m_queues[queue];
    std::lock_guard lock(q.mutex);
    for (size_t i = nodes.size(); i-- > 0;) q.nodes.push_back(nodes[i]);
  }

  // Drops from the back of the queue the nodes that are claimed already,
  // and next when it is there.
  void dropTaken(size_t queue, const Node* next) {
    WorkQueue& q = m_queues[queue];
    std::lock_guard lock(q.mutex);
    while (!q.nodes.empty() &&
           (q.nodes.back().get() == next || q.nodes.back()->state.load(std::memory_order_relaxed) != kUnclaimed))
      q.nodes.pop_back();
  }

  NodePtr popOwn(size_t queue) {
    WorkQueue& q = m_queues[queue];
    std::lock_guard lock(q.mutex);
    while (!q.nodes.empty()) {
      NodePtr node = std::move(q.nodes.back());
      q.nodes.pop_back();
      if (node->state.load(std::memory_order_relaxed) == kUnclaimed) return node;
    }
    return nullptr;
  }

  // What the walk delivers next waits at the back of the queue that holds
  // the subfolders of the folder it is in. Half of the helpers take from
  // there first, nearest first, skipping the very next, which that queue's
  // owner takes itself; so they work where the walk is while the others
  // work far ahead of it, and no one thread lists a stretch of the walk
  // alone. With one or two helpers all work far ahead: the walk's own
  // thread keeps up with what is near.
  NodePtr takeNear(size_t queue) {
    WorkQueue& q = m_queues[queue];
    std::unique_lock lock(q.mutex, std::try_to_lock);
    return lock.owns_lock() ? takeNearest(q.nodes) : nullptr;
  }

  // Out of nodes whose back is nearest the walk: the nearest unclaimed node
  // but the very next, which whoever delivers it next lists itself. Claimed
  // nodes at the back go on the way.
  static NodePtr takeNearest(std::deque<NodePtr>& nodes) {
    while (!nodes.empty() && nodes.back()->state.load(std::memory_order_relaxed) != kUnclaimed) nodes.pop_back();
    for (size_t i = nodes.size(); i-- > 1;) {
      if (nodes[i - 1]->state.load(std::memory_order_relaxed) != kUnclaimed) continue;
      NodePtr node = std::move(nodes[i - 1]);
      nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i - 1));
      return node;
    }
    return nullptr;
  }

  NodePtr steal(size_t thief) {
    const size_t count = m_queues.size();
    for (size_t k = 1; k < count; ++k) {
      WorkQueue& q = m_queues[(thief + k) % count];
      std::unique_lock lock(q.mutex, std::try_to_lock);
      if (!lock.owns_lock()) continue;
      while (!q.nodes.empty()) {
        NodePtr node = std::move(q.nodes.front());
        q.nodes.pop_front();
        if (node->state.load(std::memory_order_relaxed) == kUnclaimed) return node;
      }
    }
    return nullptr;
  }

  // Work is queued before this is called. A helper counts itself idle
  // before it looks for work a last time, so it either finds the work or is
  // counted here; busy helpers cost the caller no write to shared memory.
  void wakeHelpers(size_t work) {
    if (m_idle.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard lock(m_idleMutex);
    m_version.fetch_add(1, std::memory_order_seq_cst);
    if (work > 1)
      m_idleCv.notify_all();
    else
      m_idleCv.notify_one();
  }

  void startHelpers() {
    for (unsigned i = 0; i < m_helpers; ++i) {
      try {
        m_threads.emplace_back([this, i] { helperLoop(i + 1); });
      } catch (const std::system_error&) {
        break;  // fewer helpers: the walk's own thread lists what they do not
      }
    }
  }

  void stopHelpers() {
    {
      std::lock_guard lock(m_idleMutex);
      m_stopping.store(true);
      m_idleCv.notify_all();
      m_budgetCv.notify_all();
    }
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }

  // Work far ahead of the walk runs in parallel without getting in its way,
  // but stays in memory until the walk gets there. So it may fill only three
  // quarters of the read-ahead budget, and the rest is kept for work near
  // the walk, which is delivered and freed soon. Else, with the budget full
  // of far work, the walk's own thread would list all that is near alone.
  void helperLoop(size_t queue) {
    using namespace std::chrono_literals;
    Lister self(*this, queue);
    while (!m_stopping.load(std::memory_order_relaxed)) {
      const bool farAllowed = m_ahead.load(std::memory_order_relaxed) <= m_farBudget;
      NodePtr node = !farAllowed ? takeNearInBudget() : nullptr;
      self.near = node != nullptr;
      if (!node && farAllowed && queue <= m_nearHelpers) node = takeNear(m_focus.load(std::memory_order_relaxed));
      if (!node && farAllowed) node = popOwn(queue);
      if (!node && farAllowed) node = steal(queue);
      if (node) {
        if (node->claim()) list(*node, self);
        continue;
      }
      if (!farAllowed) {
        // Near work appears as the walk moves on or frees some of the near
        // budget: wait for that, or for room for far work. Counted as
        // waiting before looking once more, so that the walk either sees
        // this thread wait or moved before it looked.
        m_nearWaiters.fetch_add(1, std::memory_order_seq_cst);
        const uint64_t moves = m_focusMoves.load(std::memory_order_relaxed);
        const bool nearFull = m_aheadNear.load(std::memory_order_relaxed) > m_nearBudget;
        node = takeNearInBudget();
        if (!node) {
          std::unique_lock lock(m_idleMutex);
          m_budgetCv.wait_for(lock, 1ms, [&] {
            return m_stopping.load() || m_ahead.load() <= m_farBudget ||
                   (nearFull ? m_aheadNear.load() <= m_nearBudget / 2 : m_focusMoves.load() != moves);
          });
        }
        m_nearWaiters.fetch_sub(1, std::memory_order_seq_cst);
        self.near = true;
        if (node && node->claim()) list(*node, self);
        continue;
      }
      m_idle.fetch_add(1, std::memory_order_seq_cst);
      const uint64_t seen = m_version.load(std::memory_order_seq_cst);
      node = popOwn(queue);
      if (!node) node = steal(queue);
      if (!node) {
        std::unique_lock lock(m_idleMutex);
        m_idleCv.wait(lock, [&] { return m_stopping.load() || m_version.load(std::memory_order_seq_cst) != seen; });
      }
      m_idle.fetch_sub(1, std::memory_order_seq_cst);
      if (node && node->claim()) list(*node, self);
    }
  }

  // What the walk delivers soon, in its order: the subfolders of the folder
  // it is in at the back, nearest last, and before them those of the
  // folders above it still to come. Fed by the walk's own thread once the
  // read-ahead fills up, for the helpers that the budget keeps near.
  void feedNear(const std::vector<NodePtr>& children) {
    std::lock_guard lock(m_near.mutex);
    while (!m_near.nodes.empty() && m_near.nodes.back()->state.load(std::memory_order_relaxed) != kUnclaimed)
      m_near.nodes.pop_back();
    for (size_t i = children.size(); i-- > 0;) m_near.nodes.push_back(children[i]);
  }

  // The nearest of those, while the near budget has room.
  NodePtr takeNearInBudget() {
    if (m_aheadNear.load(std::memory_order_relaxed) > m_nearBudget) return nullptr;
    std::lock_guard lock(m_near.mutex);
    return takeNearest(m_near.nodes);
  }

  const WalkOptions& m_options;
  WalkSink& m_sink;
  const std::string m_rootPath;
  std::shared_ptr<UniqueFd> m_rootDescriptor;
  DescriptorCache m_fds;
  DeviceMounts m_mounts;
  ClaimedFolders m_claimed;  // folders of the devices that m_mounts says may repeat
  std::unique_ptr<LocalDrives> m_drives;
  // Every thread changes these, so each has a cache line of its own.
  alignas(64) std::atomic<size_t> m_ahead{0};      // bytes listed and not yet delivered
  alignas(64) std::atomic<size_t> m_aheadNear{0};  // the part of them listed near the walk
  alignas(64) std::atomic<uint64_t> m_version{0};
  alignas(64) size_t m_farBudget = 0;
  size_t m_nearBudget = 0;
  unsigned m_helpers = 0;
  unsigned m_nearHelpers = 0;  // helpers 1..m_nearHelpers work near the walk first
  alignas(64) std::atomic<uint32_t> m_focus{0};
  std::atomic<int> m_nearWaiters{0};      // helpers waiting for near work
  std::atomic<uint64_t> m_focusMoves{0};  // changed under m_idleMutex
  std::vector<WorkQueue> m_queues;
  WorkQueue m_near;  // see feedNear()
  std::mutex m_idleMutex;
  std::condition_variable m_idleCv;
  std::condition_variable m_budgetCv;
  std::atomic<int> m_idle{0};
  std::atomic<bool> m_stopping{false};
  // The tree's root goes after the queues and threads that may still hold
  // nodes of it.
  NodePtr m_root;
  std::vector<Frame> m_frames;
  NodePtr m_current;
  std::vector<std::thread> m_threads;
};

}  // namespace

void walkTree(UniqueFd start, std::string startPath, const WalkOptions& options, WalkSink& sink) {
  Walk walk(options, sink, std::move(startPath));
  walk.run(std::move(start));
}

unsigned walkHelperThreads() {
  const int forced = g_helperOverride.load();
  if (forced >= 0) return static_cast<unsigned>(forced);
  const unsigned cpus = usableCpus();
  return cpus < 2 ? 0 : std::min(cpus - 1, kMaxHelpers);
}

void setWalkHelperThreads(int count) { g_helperOverride.store(count); }

}  // namespace ombrix
