// SPDX-License-Identifier: MIT
#include "walk/delivery.h"

#include "records/pathhash.h"

#include <ombrix/namecodec.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <utility>

namespace ombrix {

namespace {

// Lines made with their folder's listing, taken in one block.
class WholeLines final : public LineBlocks {
 public:
  explicit WholeLines(std::string_view lines) : m_lines(lines) {}
  std::string_view next() override { return std::exchange(m_lines, std::string_view()); }

 private:
  std::string_view m_lines;
};

// How often the walk's own thread hands the sink a between() while it waits
// for a folder a helper lists.
constexpr std::chrono::milliseconds kWaitSlice{10};
// Spins before it sleeps: a listing about to end is caught without a sleep,
// while a yielding thread would take the CPU from the lister on a small
// machine.
constexpr int kSpins = 64;

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

Delivery::Delivery(WalkContext& walk, Scheduler& scheduler, WalkSink& sink)
    : m_walk(walk), m_scheduler(scheduler), m_sink(sink), m_reader(walk, /*mayGiveUp=*/false), m_goOn([this] {
        return meanwhile();
      }) {
  m_reader.setMeanwhile(m_goOn);
}

void Delivery::run(UniqueFd start) {
  m_root = std::make_unique<Node>();
  m_root->hash = pathHash(m_walk.rootPath);
  m_root->claim();
  m_scheduler.publish(*m_root, m_reader.listRoot(*m_root, std::move(start)), /*charge=*/false);
  if (!goOn()) return;
  const QString rootText = decodeName(m_walk.rootPath);
  if (deliver(*m_root, m_walk.rootPath, rootText) != Next::Enter || m_root->listing->children.empty()) return;
  startHelpersFor(*m_root->listing);
  m_frames.push_back(Frame{m_root.get(), 0, m_walk.rootPath.size(), rootText.size(), false});
  walkBelowRoot(m_walk.rootPath, rootText);
}

void Delivery::walkBelowRoot(std::string path, QString text) {
  while (!m_frames.empty()) {
    Frame& top = m_frames.back();
    Listing& parent = *top.node->listing;
    if (top.next == parent.children.size()) {
      assert(std::none_of(parent.children.begin(), parent.children.end(),
                          [](const Node& c) { return c.state.load() == Node::Unclaimed; }));
      // Everything below it delivered: it and the nodes below it go, and
      // its descriptor, when still kept since some subfolders were never
      // opened.
      m_walk.fds.drop(*top.node);
      m_scheduler.retired().retire(std::move(top.node->listing));
      m_frames.pop_back();
      continue;
    }
    Node& child = parent.children[top.next++];
    const bool passing = top.passing;
    if (!obtain(child, !passing)) return;
    Next next = Next::Pass;
    if (passing) {
      // Claimed here unlisted: nobody else ever looks at it.
      if (!child.listed()) {
        m_reader.markOpened(child);
        continue;
      }
      if (child.listing) m_scheduler.release(*child.listing);
    } else {
      path.resize(top.pathEnd);
      text.truncate(top.textEnd);
      if (path.size() != 1 || path[0] != '/') {
        path += '/';
        text += u'/';
      }
      path += child.name;
      text += decodeName(child.name);
      if (!m_sink.between()) return;
      next = deliver(child, path, text);
      if (next == Next::Stop) return;
    }
    if (child.listing && next == Next::Enter) startHelpersFor(*child.listing);
    if (child.listing && !child.listing->children.empty())
      m_frames.push_back(Frame{&child, 0, path.size(), text.size(), next == Next::Pass});
    else
      m_scheduler.retired().retire(std::move(child.listing));
  }
}

// Helpers start at the first folder entered that has two subfolders or
// more. Until then this thread lists each next folder itself, as it would
// with helpers, since the first subfolder of a folder it lists is its own:
// so a chain of single folders costs no threads at all.
void Delivery::startHelpersFor(const Listing& listing) {
  if (m_helpersStarted || listing.children.size() < 2) return;
  m_helpersStarted = true;
  m_scheduler.startHelpers();
}

// Until helpers start, what waits to be listed is only the next folder this
// thread lists itself: one more thread could not take it.
void Delivery::helpWithTheDisk() {
  if (m_helpersStarted) m_scheduler.helpWithTheDisk();
}

// Until node is listed by another thread, or claimed by this one, which
// then lists it when listIfClaimed is set. False when the sink asks to stop
// meanwhile.
bool Delivery::obtain(Node& node, bool listIfClaimed) {
  for (int spin = 0; !node.listed(); ++spin) {
    if (m_scheduler.claimNext(node)) return !listIfClaimed || listHere(node, /*charge=*/false, node.givenBack);
    // A helper lists it. Meanwhile list what the walk delivers after it,
    // while the budget has room; else spin briefly, then sleep.
    if (Node* const ahead = m_scheduler.takeAhead()) {
      if (!listHere(*ahead, /*charge=*/true) || !m_sink.between()) return false;
      spin = 0;
    } else if (spin < kSpins) {
      pause();
    } else if (!m_scheduler.waitListed(node, kWaitSlice) && !m_sink.between()) {
      return false;
    }
  }
  return true;
}

// Lists node, claimed by this thread; false when the sink asked meanwhile
// that the walk end.
bool Delivery::listHere(Node& node, bool charge, bool force) {
  if (m_walk.options.index) {
    // What the unit holds beyond node comes next in walk order, so it is
    // delivered at once as node is.
    m_subtree.list(m_reader, node, force, m_walk.options.index->mode() == IndexSession::Mode::Rebuild, m_goOn);
    m_scheduler.publish(m_subtree.folders(), charge);
    if (m_subtree.waitedForTheDisk()) helpWithTheDisk();
    return goOn();
  }
  // A folder listed for the read-ahead is delivered after others that this
  // thread may list meanwhile; any other right away.
  const FolderReader::Lines lines = charge ? FolderReader::Lines::WithListing : FolderReader::Lines::AtDelivery;
  m_scheduler.publish(node, m_reader.list(node, force, lines), charge);
  if (m_reader.waitedForTheDisk()) helpWithTheDisk();
  return goOn();
}

// The sink's between(), while this thread lists a huge folder. An exception
// waits until the listing is done, so that it never leaves a reader
// half-way.
bool Delivery::meanwhile() {
  try {
    if (!m_sink.between()) m_stopAsked = true;
  } catch (...) {
    m_thrown = std::current_exception();
    m_stopAsked = true;
  }
  return !m_stopAsked;
}

// Whether the walk goes on after a listing on this thread: the sink's
// exception from meanwhile() passes on from here.
bool Delivery::goOn() {
  if (m_thrown) std::rethrow_exception(std::exchange(m_thrown, nullptr));
  return !m_stopAsked;
}

Delivery::Next Delivery::deliver(Node& node, const std::string& path, const QString& text) {
  assert(node.listed());
  // Out of memory here: helpers give such folders back, so try once more.
  // The start folder cannot be opened again.
  if (!node.listing && node.parent && !relist(node, node.givenBack)) return Next::Stop;
  if (!node.listing) return reportError(path, text, ENOMEM);
  if (node.listing->outcome == Outcome::Duplicate && !m_walk.claimed.delivered(node.listing->id)) {
    // Claimed first through a path that the walk reaches later: here it
    // comes first in walk order, so it is listed here after all.
    m_scheduler.release(*node.listing);
    if (!relist(node, /*force=*/true)) return Next::Stop;
    if (!node.listing) return reportError(path, text, ENOMEM);
  }
  Listing& listing = *node.listing;
  m_scheduler.release(listing);
  switch (listing.outcome) {
    case Outcome::Skipped:
    case Outcome::Duplicate: return Next::Pass;
    case Outcome::Failed: return reportError(path, text, listing.error);
    case Outcome::Listed:
    case Outcome::ListedInPart: break;
  }
  if (listing.tracked && !m_walk.claimed.deliver(listing.id)) return Next::Pass;
  WholeLines whole(listing.lines);
  const FolderMatches matches{path,
                              text,
                              node.hash,
                              listing.names,
                              listing.entries.data(),
                              listing.entries.size(),
                              listing.linesAtDelivery ? m_reader.lines() : whole,
                              listing.exports.empty() ? nullptr : listing.exports.data()};
  const bool goOn = m_sink.folder(matches);
  if (listing.linesAtDelivery) m_reader.releaseLines();
  if (!goOn) return Next::Stop;
  // Delivered: only the subfolders are still needed.
  m_scheduler.retired().retireMatches(listing);
  std::vector<std::shared_ptr<CExportList>>().swap(listing.exports);
  if (listing.outcome == Outcome::ListedInPart && reportError(path, text, listing.error) == Next::Stop)
    return Next::Stop;
  return Next::Enter;
}

Delivery::Next Delivery::reportError(const std::string& path, const QString& text, int error) {
  return m_sink.folderError(path, text, error) ? Next::Pass : Next::Stop;
}

// Lists a delivered node again on this thread. Once delivered, a node is
// the walk's own: nobody else looks at its state or its listing. False
// when the sink asked meanwhile that the walk end.
bool Delivery::relist(Node& node, bool force) {
  node.state.store(Node::Claimed);
  node.listing.reset();
  m_scheduler.publish(node, m_reader.list(node, force, FolderReader::Lines::AtDelivery), /*charge=*/false);
  return goOn();
}

}  // namespace ombrix
