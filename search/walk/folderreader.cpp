// SPDX-License-Identifier: MIT
#include "walk/folderreader.h"

#include "records/longpath.h"
#include "records/openat2.h"
#include "records/pathhash.h"
#include "walk/indexedlisting.h"
#include "walk/nameorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <new>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace ombrix {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Each listing thread keeps its buffers from one folder to the next up to
// this size; a folder of some 50,000 entries needs more.
constexpr size_t kKeptScratch = size_t{1} << 20;

// From memory, opening a folder and a call for entries (a buffer of up to
// 32 KiB) take some tens of microseconds. A listing that took this long
// and read from the disk was slow; one that took kDiskWait for each call
// waited for the disk.
constexpr auto kSlowListing = std::chrono::microseconds(250);
constexpr auto kDiskWait = std::chrono::milliseconds(1);

// The lines that the walk's own thread makes at a delivery go out in blocks
// of this size, one buffer used again for each.
constexpr size_t kLineBlock = size_t{64} * 1024;

bool isExhaustion(int error) { return error == EMFILE || error == ENFILE; }

bool isFilesystemRoot(const std::string& path) { return path.size() == 1 && path[0] == '/'; }

void fail(Listing& listing, int error) {
  listing.outcome = Outcome::Failed;
  listing.error = error;
}

}  // namespace

FolderReader::FolderReader(WalkContext& walk, bool mayGiveUp)
    : m_walk(walk), m_mayGiveUp(mayGiveUp), m_paths(walk.rootPath) {}

std::unique_ptr<Listing> FolderReader::listRoot(Node& root, UniqueFd start) {
  m_pendingLines.clear();
  m_lines = Lines::AtDelivery;
  try {
    auto listing = std::make_unique<Listing>();
    uint64_t folderSize = 0;
    if (identify(root, start.get(), /*withinMount=*/false, /*force=*/false, *listing, folderSize))
      read(root, std::move(start), folderSize, *listing);
    return listing;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<Listing> FolderReader::list(Node& node, bool force, Lines lines) {
  const bool timed = m_walk.timesListings;
  const auto started = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  // Lines left to a delivery that has not come are dropped with the
  // buffers they are made from.
  m_pendingLines.clear();
  m_lines = lines;
  m_slow = false;
  m_waited = false;
  m_fromIndex = false;
  std::unique_ptr<Listing> listing;
  try {
    listing = std::make_unique<Listing>();
    listing->byHelper = m_mayGiveUp;
    m_fromIndex = m_walk.options.index && fromIndex(node, force, *listing);
    if (!m_fromIndex) {
      Opened opened = open(node, *listing);
      if (m_mayGiveUp && isExhaustion(listing->error)) return nullptr;
      uint64_t folderSize = 0;
      if (opened.fd.valid() && identify(node, opened.fd.get(), opened.withinMount, force, *listing, folderSize))
        read(node, std::move(opened.fd), folderSize, *listing);
    }
  } catch (const std::bad_alloc&) {
    if (m_mayGiveUp) return nullptr;
    // No listing at all stands for a folder that could not be listed for
    // want of memory.
    listing.reset();
  }
  markOpened(node);
  if (!timed) return listing;
  const unsigned reads = listing && listing->read() ? m_entries.reads() : 1;
  const auto took = std::chrono::steady_clock::now() - started;
  m_slow = took > kSlowListing && m_diskReads.since(listing ? listing->device : 0);
  m_waited = m_slow && took > kDiskWait * reads;
  return listing;
}

void FolderReader::markOpened(Node& node, DescriptorCache::Lent* lent) {
  // The start folder's descriptor is not the cache's: it counts nothing.
  if (node.opened || !node.parent || !node.parent->parent) {
    if (lent) lent->giveBack();
    return;
  }
  node.opened = true;
  m_walk.fds.childOpened(node, lent);
}

// ---- open -------------------------------------------------------------------

FolderReader::Opened FolderReader::open(Node& node, Listing& listing) {
  ParentFd parent = parentDescriptor(node);
  if (parent.fd < 0) {
    fail(listing, parent.error);
    return Opened{};
  }
  if (m_walk.options.localDrivesOnly && !lookBeforeEntering(parent.fd, node, listing)) return Opened{};
  // Where the walk keeps to local drives or claims folders by identity, it
  // needs each folder's own device and inode; elsewhere a folder opened
  // within its parent's mount has its parent's device.
  const bool mayStayWithin = !m_walk.options.localDrivesOnly && !node.parent->listing->tracked;
  bool withinMount = false;
  FdResult fd = retryOnExhaustion([&] {
    if (mayStayWithin) {
      std::optional<FdResult> within = openat2IfUsable(parent.fd, node.name.c_str(), kFolderFlags, RESOLVE_NO_XDEV);
      // A mount point is crossed, so it is opened as any other folder is.
      if (within && within->error() != EXDEV) {
        withinMount = within->ok();
        return std::move(*within);
      }
    }
    withinMount = false;
    return FdResult::ofCall(::openat(parent.fd, node.name.c_str(), kFolderFlags));
  });
  // Opened, or never to be by this thread's reader: the parent's descriptor
  // goes back, counting this child opened, in one step. A helper that runs
  // out gives the node back for another to open.
  if (!(m_mayGiveUp && isExhaustion(fd.error()))) markOpened(node, &parent.lent);
  if (fd.ok()) return Opened{fd.take(), withinMount};
  // A folder swapped meanwhile for a link or a file is no folder to walk.
  if (fd.error() == ELOOP || fd.error() == ENOTDIR)
    listing.outcome = Outcome::Skipped;
  else
    fail(listing, fd.error());
  return Opened{};
}

// The descriptor of the node's parent, for opening the node: the one kept,
// or else the parent opened again below its nearest ancestor that has one
// kept, and checked to be the folder listed there.
FolderReader::ParentFd FolderReader::parentDescriptor(Node& node) {
  Node& parent = *node.parent;
  ParentFd result;
  if (!parent.parent) {
    result.fd = m_walk.rootDescriptor->get();
    return result;
  }
  if ((result.lent = m_walk.fds.lend(parent))) {
    result.fd = result.lent.get();
    return result;
  }
  Node* base = parent.parent;
  DescriptorCache::Lent baseLent;
  for (; base->parent; base = base->parent)
    if ((baseLent = m_walk.fds.lend(*base))) break;
  const int baseFd = baseLent ? baseLent.get() : m_walk.rootDescriptor->get();
  const std::string& path = m_paths.pathOf(parent);
  size_t from = m_paths.endOf(base->depth);
  while (from < path.size() && path[from] == '/') ++from;
  FdResult reopened = retryOnExhaustion(
      [&] { return openBeneath(baseFd, std::string_view(path).substr(from), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (!reopened.ok()) {
    result.error = reopened.error();
    return result;
  }
  struct stat st;
  if (::fstat(reopened.get(), &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == parent.listing->id)) {
    result.error = ESTALE;  // replaced since it was listed
    return result;
  }
  result.reopened = reopened.take();
  result.fd = result.reopened.get();
  return result;
}

// Looks before entering, for a walk that keeps to local drives: an
// automount point is never triggered, and another filesystem is entered
// only when it is a local one.
bool FolderReader::lookBeforeEntering(int parentFd, const Node& node, Listing& listing) {
  struct statx stx;
  if (::statx(parentFd, node.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE,
              &stx) != 0) {
    fail(listing, errno);
    return false;
  }
  const dev_t device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  if (!S_ISDIR(stx.stx_mode) || (stx.stx_attributes & STATX_ATTR_AUTOMOUNT) ||
      (device != node.parent->listing->device && !m_walk.mounts.isLocalDrive(device, -1))) {
    listing.outcome = Outcome::Skipped;
    return false;
  }
  return true;
}

// Runs open() again while the process is out of descriptors: first after
// giving up every descriptor kept, then after waiting for the walk's other
// threads to close theirs. A helper soon gives up instead, so that the
// walk goes on with fewer threads rather than none.
template <typename Open>
FdResult FolderReader::retryOnExhaustion(Open open) {
  using namespace std::chrono_literals;
  const int attempts = m_mayGiveUp ? 3 : 2000;
  for (int attempt = 0;; ++attempt) {
    FdResult fd = open();
    if (fd.ok() || !isExhaustion(fd.error()) || attempt + 1 >= attempts) return fd;
    if (attempt == 0) m_walk.fds.shed();
    if (attempt < 10)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(1ms);
  }
}

// ---- identify ---------------------------------------------------------------

// Fills in the folder's device and identity; false when it is not to be
// read: it failed, is no local drive, or was claimed through another path.
bool FolderReader::identify(const Node& node, int fd, bool withinMount, bool force, Listing& listing,
                            uint64_t& folderSize) {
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
    if (::fstat(fd, &st) != 0) {
      fail(listing, errno);
      return false;
    }
    listing.device = st.st_dev;
    listing.id = FolderId{st.st_dev, st.st_ino};
    folderSize = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    const bool newDevice = !node.parent || node.parent->listing->device != st.st_dev;
    if (m_walk.options.localDrivesOnly && newDevice && !m_walk.mounts.isLocalDrive(st.st_dev, fd)) {
      listing.outcome = Outcome::Skipped;
      return false;
    }
    if (!m_deviceKnown || m_device != st.st_dev) {
      m_device = st.st_dev;
      m_deviceRepeats = m_walk.mounts.mayRepeat(st.st_dev);
      m_deviceKnown = true;
    }
    listing.tracked = m_deviceRepeats;
  }
  if (listing.tracked && !m_walk.claimed.claim(listing.id) && !force) {
    listing.outcome = Outcome::Duplicate;
    return false;
  }
  return true;
}

// ---- read, arrange, results ---------------------------------------------------

void FolderReader::read(Node& node, UniqueFd fd, uint64_t folderSize, Listing& listing) {
  // The entries' source is the folder itself, or the index when it holds
  // the folder as it is now.
  EntryFilter::Folder decide(m_walk.filter, fd.get(), node.depth);
  IndexSession* index = m_walk.options.index;
  listing.error = index ? readWithIndex(*index, m_index, fd.get(), listing.device, m_entries, decide, folderSize)
                        : m_entries.read(fd.get(), decide, folderSize);
  if (!m_entries.started()) {
    listing.outcome = Outcome::Failed;
    return;
  }
  listing.outcome = listing.error == 0 ? Outcome::Listed : Outcome::ListedInPart;
  results(node, std::move(fd), listing);
}

// A folder whose stamps are still those the index holds is taken from it
// without being listed: identified by the one statx() that compares the
// stamps, its entries read from the index. It is looked at below its
// parent's descriptor when that is kept, else by its path from the start
// folder; and one with subfolders keeps a descriptor for them.
bool FolderReader::fromIndex(Node& node, bool force, Listing& listing) {
  const Listing& parent = *node.parent->listing;
  DescriptorCache::Lent lent;
  if (node.parent->parent) lent = m_walk.fds.lend(*node.parent);
  int base = lent ? lent.get() : m_walk.rootDescriptor->get();
  const char* path = node.name.c_str();
  if (!lent && node.parent->parent) {
    const std::string& full = m_paths.pathOf(node);
    const size_t from = m_walk.rootPath.size() == 1 ? 1 : m_walk.rootPath.size() + 1;
    if (full.size() - from >= PATH_MAX) return false;
    path = full.c_str() + from;
  }
  UniqueFd descriptor;
  if (!takeFromIndex(*m_walk.options.index, m_index, base, path, parent.device, node.inode, node.depth, m_entries,
                     m_walk.filter, descriptor))
    return false;
  lent.giveBack();
  // On its parent's device, so a local drive, and claimed by identity
  // where its parent is.
  listing.device = parent.device;
  listing.id = FolderId{parent.device, static_cast<ino_t>(node.inode)};
  listing.tracked = parent.tracked;
  if (listing.tracked && !m_walk.claimed.claim(listing.id) && !force) {
    listing.outcome = Outcome::Duplicate;
    return true;
  }
  listing.outcome = Outcome::Listed;
  results(node, std::move(descriptor), listing);
  return true;
}

// The folder's matches and subfolders from the entries read, and its
// descriptor, when it has one, kept for the subfolders.
void FolderReader::results(Node& node, UniqueFd fd, Listing& listing) {
  const size_t matches = arrange();
  makeMatches(node, matches, listing);
  makeChildren(node, matches, listing);
  if (!listing.linesAtDelivery) releaseScratch();
  listing.cost = sizeof(Listing) + listing.names.capacity() + listing.entries.capacity() * sizeof(MatchEntry) +
                 listing.lines.capacity() + listing.children.size() * sizeof(Node) +
                 listing.exports.capacity() * sizeof(std::shared_ptr<CExportList>);
  for (const Node& child : listing.children) listing.cost += child.name.capacity();
  keepDescriptor(node, std::move(fd), listing);
}

// What one huge folder needed is not kept for the rest of the walk.
void FolderReader::releaseScratch() {
  if (m_order.capacity() * sizeof(NameKey) > kKeptScratch) {
    std::vector<NameKey>().swap(m_order);
    std::vector<NameKey>().swap(m_sortScratch);
  }
  m_entries.trim(kKeptScratch);
}

void FolderReader::releaseLines() {
  m_pendingLines.clear();
  releaseScratch();
}

// Orders the entries read: the matches first, then the subfolders, each in
// byte order of their names. Returns the number of matches.
size_t FolderReader::arrange() {
  const std::vector<FolderListing::Entry>& all = m_entries.entries();
  const size_t matches = m_entries.matchCount(), folders = m_entries.childCount();
  m_order.resize(matches + folders);
  // Matches from the front, subfolders from the back.
  size_t match = 0, folder = m_order.size();
  for (size_t i = 0; i < all.size(); ++i) {
    const NameKey key = nameKey(m_entries.name(all[i]), static_cast<uint32_t>(i));
    if (isMatch(all[i].role)) m_order[match++] = key;
    if (isChild(all[i].role)) m_order[--folder] = key;
  }
  const auto restBefore = [&](const NameKey& a, const NameKey& b) {
    const std::string_view nameA = m_entries.name(all[a.index]), nameB = m_entries.name(all[b.index]);
    return nameA.substr(std::min<size_t>(16, nameA.size())) < nameB.substr(std::min<size_t>(16, nameB.size()));
  };
  NameKey* const split = m_order.data() + matches;
  sortByName(m_order.data(), split, m_sortScratch, restBefore);
  sortByName(split, m_order.data() + m_order.size(), m_sortScratch, restBefore);
  return matches;
}

// The matches as the walk delivers them: names and entries for records,
// or each one's full path for output.
void FolderReader::makeMatches(const Node& node, size_t matches, Listing& listing) {
  const WalkOptions& options = m_walk.options;
  if (options.wantRecords) makeRecords(node, matches, listing);
  if (!options.wantLines) return;
  if (m_lines == Lines::AtDelivery) {
    listing.linesAtDelivery = true;
    m_pendingLines.start(node, matches);
  } else {
    makeLines(node, matches, listing);
  }
}

void FolderReader::makeRecords(const Node& node, size_t matches, Listing& listing) {
  const bool withExports = m_entries.hasExports();
  listing.entries.reserve(matches);
  if (withExports) listing.exports.reserve(matches);
  for (size_t i = 0; i < matches; ++i) {
    const FolderListing::Entry& e = m_entries.entries()[m_order[i].index];
    const std::string_view name = m_entries.name(e);
    listing.entries.push_back(MatchEntry{static_cast<uint32_t>(listing.names.size()),
                                         static_cast<uint16_t>(name.size()), static_cast<uint8_t>(e.kind),
                                         pathHashChild(node.hash, name)});
    listing.names += name;
    if (withExports) listing.exports.push_back(m_entries.exports(m_order[i].index));
  }
}

// Sized first and then filled through a pointer: appending piece by piece
// checked the capacity four times a line, a good part of the time that a
// folder of many matches took to list.
void FolderReader::makeLines(const Node& node, size_t matches, Listing& listing) {
  if (matches == 0) return;
  const std::string& path = m_paths.pathOf(node);
  const size_t prefix = path.size() + (isFilesystemRoot(path) ? 0 : 1);
  size_t size = matches * (prefix + 1);
  for (size_t i = 0; i < matches; ++i) size += m_order[i].length;
  // A name from its key is stored with all the key's bytes, which the next
  // line then writes over; the last one needs room past the end.
  listing.lines.resize(size + kKeyBytes);
  writeLines(path, 0, matches, listing.lines.data());
  listing.lines.resize(size);
}

// Writes the lines of matches [from, to) at out, which has room for them
// and kKeyBytes more; returns where they end. A name that its key holds
// whole is written from the key, which the loop reads in order anyway:
// reading it from the listing, in the order of the sort, missed the cache
// for most.
char* FolderReader::writeLines(const std::string& path, size_t from, size_t to, char* out) const {
  const bool atRoot = isFilesystemRoot(path);
  const size_t prefix = path.size() + (atRoot ? 0 : 1);
  for (size_t i = from; i < to; ++i) {
    const NameKey& key = m_order[i];
    std::copy_n(path.data(), path.size(), out);
    if (!atRoot) out[path.size()] = '/';
    out += prefix;
    if (key.length <= kKeyBytes)
      storeKeyBytes(key, out);
    else
      std::memcpy(out, m_entries.name(m_entries.entries()[key.index]).data(), key.length);
    out += key.length;
    *out++ = m_walk.options.lineTerminator;
  }
  return out;
}

void FolderReader::PendingLines::start(const Node& node, size_t matches) {
  m_node = &node;
  m_next = 0;
  m_end = matches;
}

// As many whole lines as fill a block, and always one, however long.
std::string_view FolderReader::PendingLines::next() {
  if (!m_node || m_next == m_end) return {};
  const std::string& path = m_reader.m_paths.pathOf(*m_node);
  const size_t prefix = path.size() + (isFilesystemRoot(path) ? 0 : 1);
  size_t to = m_next, size = 0;
  do {
    size += prefix + m_reader.m_order[to++].length + 1;
  } while (to < m_end && size + prefix + m_reader.m_order[to].length + 1 <= kLineBlock);
  if (m_block.size() < size + kKeyBytes) m_block.resize(size + kKeyBytes);
  const char* const end = m_reader.writeLines(path, m_next, to, m_block.data());
  m_next = to;
  return std::string_view(m_block.data(), static_cast<size_t>(end - m_block.data()));
}

// Serials come from one counter for the whole process, in blocks: every
// listing thread taking its own from the counter for each folder had them
// all write the same cache line.
uint64_t FolderReader::takeSerials(size_t count) {
  static std::atomic<uint64_t> serials{1};
  constexpr uint64_t kBlock = 4096;
  if (m_serialEnd - m_nextSerial < count) {
    const uint64_t block = std::max<uint64_t>(kBlock, count);
    m_nextSerial = serials.fetch_add(block, std::memory_order_relaxed);
    m_serialEnd = m_nextSerial + block;
  }
  const uint64_t first = m_nextSerial;
  m_nextSerial += count;
  return first;
}

void FolderReader::makeChildren(Node& node, size_t matches, Listing& listing) {
  listing.children = Subfolders(m_order.size() - matches);
  const uint64_t serial = takeSerials(listing.children.size());
  for (size_t i = 0; i < listing.children.size(); ++i) {
    const FolderListing::Entry& e = m_entries.entries()[m_order[matches + i].index];
    const std::string_view name = m_entries.name(e);
    Node& child = listing.children[i];
    child.parent = &node;
    child.name.assign(name);
    child.inode = e.inode;
    child.depth = node.depth + 1;
    child.index = static_cast<uint32_t>(i);
    child.serial = serial + i;
    child.hash = pathHashChild(node.hash, name);
  }
}

void FolderReader::keepDescriptor(Node& node, UniqueFd fd, Listing& listing) {
  if (!node.parent) {
    // The start folder stays open for the whole walk: everything else is
    // opened below it.
    m_walk.rootDescriptor = std::make_shared<UniqueFd>(std::move(fd));
  } else if (!listing.children.empty()) {
    m_walk.fds.keep(node, listing, fd);
    // Not kept: closed here, and perhaps opened again for a subfolder.
    if (fd.valid()) makeIdExact(listing, fd.get());
  }
}

}  // namespace ombrix
