// SPDX-License-Identifier: MIT
// Inside the library: listing one folder of a walk, on any of its threads.
#pragma once

#include "index/indexsession.h"
#include "records/fdresult.h"
#include "walk/diskreads.h"
#include "walk/folderlisting.h"
#include "walk/nameorder.h"
#include "walk/pathbuilder.h"
#include "walk/walkcontext.h"
#include "walk/walker.h"
#include "walk/walknode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrix {

// Lists folders for one thread of a walk, keeping its buffers from one
// folder to the next. Listing a folder goes in steps:
//   open      below its parent's descriptor, kept or opened again by name
//             and checked to be the folder its parent listed;
//   identify  its device and identity, whether it is a local drive, and
//             whether another path claimed it first;
//   read      its entries from their source, the folder itself or an
//             index, keeping those the walk wants (EntryFilter); a folder
//             the index holds as it is now is not even opened (fromIndex);
//   arrange   matches and subfolders apart, each in byte order of names;
//   results   the matches as the walk delivers them, the subfolders as
//             nodes, and its descriptor kept for those.
// Not thread-safe: one reader a thread.
class FolderReader {
 public:
  // mayGiveUp: a helper's reader, which hands a folder back when the
  // process runs short of descriptors or memory, for the walk's own thread
  // to list; that thread's reader lists whatever it can and says what it
  // could not.
  FolderReader(WalkContext& walk, bool mayGiveUp);

  // Called while a huge folder is read, between the calls for its entries;
  // false ends its listing (see FolderListing::setMeanwhile).
  void setMeanwhile(std::function<bool()> meanwhile) { m_entries.setMeanwhile(std::move(meanwhile)); }

  // When a listing's lines are made, in a walk that wants them: with the
  // listing, or as its delivery takes them (lines()), for a folder that
  // this thread delivers before it lists another.
  enum class Lines { WithListing, AtDelivery };

  // Lists the start folder, open as start, whose descriptor the walk keeps;
  // its lines are made at its delivery.
  std::unique_ptr<Listing> listRoot(Node& root, UniqueFd start);

  // Lists node, claimed by this thread. force lists a folder claimed by
  // identity through another path too. Null when a helper's reader gave the
  // node up (then nothing is changed), or when the walk's own reader lacked
  // the memory for a listing.
  std::unique_ptr<Listing> list(Node& node, bool force = false, Lines lines = Lines::WithListing);

  // The lines of the listing made last, which left them to its delivery
  // (Listing::linesAtDelivery). Valid until this reader lists again or
  // releaseLines() is called, which lets a huge folder's buffers go.
  LineBlocks& lines() { return m_pendingLines; }
  void releaseLines();

  // Whether the last list() read from the disk (DiskReads) and took longer
  // than a listing from memory does: slow; or far longer: waited for the
  // disk. Never, where the walk does not time its listings
  // (WalkContext::timesListings).
  bool wasSlow() const { return m_slow; }
  bool waitedForTheDisk() const { return m_waited; }
  // Whether the last list() took the folder from the index without opening
  // it (fromIndex).
  bool tookFromIndex() const { return m_fromIndex; }
  // Whether list() gives folders up (a helper's reader).
  bool mayGiveUp() const { return m_mayGiveUp; }

  // node's parent has one child fewer to open, and lets its descriptor go
  // after the last. Once for each node, before it is published: once it is,
  // the walk may deliver it and free the parent. With lent, what was lent
  // for it goes back in the same step.
  void markOpened(Node& node, DescriptorCache::Lent* lent = nullptr);

 private:
  // A folder opened, or, when fd is not valid, not: the listing says why.
  struct Opened {
    UniqueFd fd;
    bool withinMount = false;  // opened without crossing a mount point
  };
  // The descriptor to open a node through: its parent's, lent while it is
  // kept, or else the parent opened again; or the start folder's, open for
  // the whole walk. Not valid when fd is negative: error says why.
  struct ParentFd {
    DescriptorCache::Lent lent;
    UniqueFd reopened;
    int fd = -1;
    int error = 0;
  };
  // The matches' lines of the folder listed last, made a block at a time
  // in one buffer kept from one folder to the next.
  class PendingLines final : public LineBlocks {
   public:
    explicit PendingLines(FolderReader& reader) : m_reader(reader) {}
    void start(const Node& node, size_t matches);
    void clear() { m_node = nullptr; }
    std::string_view next() override;

   private:
    FolderReader& m_reader;
    const Node* m_node = nullptr;
    size_t m_next = 0;
    size_t m_end = 0;
    std::vector<char> m_block;
  };

  Opened open(Node& node, Listing& listing);
  ParentFd parentDescriptor(Node& node);
  bool lookBeforeEntering(int parentFd, const Node& node, Listing& listing);
  template <typename Open>
  FdResult retryOnExhaustion(Open open);
  bool identify(const Node& node, int fd, bool withinMount, bool force, Listing& listing, uint64_t& folderSize);
  void read(Node& node, UniqueFd fd, uint64_t folderSize, Listing& listing);
  bool fromIndex(Node& node, bool force, Listing& listing);
  void results(Node& node, UniqueFd fd, Listing& listing);
  size_t arrange();
  void makeMatches(const Node& node, size_t matches, Listing& listing);
  void makeRecords(const Node& node, size_t matches, Listing& listing);
  void makeLines(const Node& node, size_t matches, Listing& listing);
  char* writeLines(const std::string& path, size_t from, size_t to, char* out) const;
  void releaseScratch();
  void makeChildren(Node& node, size_t matches, Listing& listing);
  uint64_t takeSerials(size_t count);
  void keepDescriptor(Node& node, UniqueFd fd, Listing& listing);

  WalkContext& m_walk;
  const bool m_mayGiveUp;
  FolderListing m_entries;
  PathBuilder m_paths;
  std::vector<NameKey> m_order;
  std::vector<NameKey> m_sortScratch;
  // The device of the folder identified last, and whether it may repeat.
  dev_t m_device = 0;
  bool m_deviceKnown = false;
  bool m_deviceRepeats = true;
  DiskReads m_diskReads;
  bool m_slow = false;
  bool m_waited = false;
  bool m_fromIndex = false;
  Lines m_lines = Lines::WithListing;
  PendingLines m_pendingLines{*this};
  // The serials this reader gives the nodes it makes: [next, end).
  uint64_t m_nextSerial = 0;
  uint64_t m_serialEnd = 0;
  IndexSession::Thread m_index;
};

}  // namespace ombrix
