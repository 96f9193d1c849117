// SPDX-License-Identifier: MIT
// Inside the library: a walk's folders delivered in walk order, on the
// walk's own thread.
#pragma once

#include "walk/folderreader.h"
#include "walk/indexedsubtree.h"
#include "walk/scheduler.h"
#include "walk/walkcontext.h"
#include "walk/walker.h"
#include "walk/walknode.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrix {

// Walks the tree depth first on the thread that calls run(), delivering
// each folder to the sink once it is listed: by a helper, or by this thread
// when nobody has claimed it yet. While a helper lists the folder it
// needs, it lists what comes after, or waits, calling the sink's between()
// after each folder it lists and at least every few milliseconds while it
// waits; and between the calls for a huge folder's entries that it lists
// itself. So the host's input and output never wait for long. See
// scheduler.h for the whole design.
class Delivery {
 public:
  Delivery(WalkContext& walk, Scheduler& scheduler, WalkSink& sink);

  // Lists the start folder, open as start, and delivers the walk until it
  // is done or the sink ends it; the sink's exceptions pass through. The
  // tree goes with the Delivery: stop the scheduler first.
  void run(UniqueFd start);

 private:
  // What comes after a folder delivered: the walk ends, enters its
  // subfolders, or lets them pass without a word (the folder was delivered
  // through another path: they are only released).
  enum class Next { Stop, Enter, Pass };
  struct Frame {
    Node* node;
    size_t next;        // the child to deliver next
    size_t pathEnd;     // where the folder's path ends in the path being built
    qsizetype textEnd;  // the same in its text
    bool passing;       // its subfolders pass without a word
  };

  void walkBelowRoot(std::string path, QString text);
  void startHelpersFor(const Listing& listing);
  void helpWithTheDisk();
  bool obtain(Node& node, bool listIfClaimed);
  bool listHere(Node& node, bool charge, bool force = false);
  bool meanwhile();
  bool goOn();
  Next deliver(Node& node, const std::string& path, const QString& text);
  Next reportError(const std::string& path, const QString& text, int error);
  bool relist(Node& node, bool force);

  WalkContext& m_walk;
  Scheduler& m_scheduler;
  WalkSink& m_sink;
  FolderReader m_reader;
  IndexedSubtree m_subtree;
  const std::function<bool()> m_goOn;  // meanwhile(), for the readers
  std::unique_ptr<Node> m_root;
  std::vector<Frame> m_frames;
  bool m_helpersStarted = false;
  // What the sink's between() said while this thread was listing a folder.
  bool m_stopAsked = false;
  std::exception_ptr m_thrown;
};

}  // namespace ombrix
