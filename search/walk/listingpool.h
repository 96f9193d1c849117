// SPDX-License-Identifier: MIT
// Threads that list folders ahead of a search, so that the search's own
// thread mostly raises events.
#pragma once

#include "walk/folderlisting.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrix {

class ListingPool {
 public:
  class Task;

  // How many helper threads a search starts: none on a single core, else
  // up to 3.
  static unsigned helperThreads();

  // Makes helperThreads() return count; -1 restores the automatic choice.
  // For tests, which must walk both ways on any machine.
  static void setHelperThreads(int count);

  // Starts threads helpers; rules must outlive the pool.
  ListingPool(const ListingRules& rules, unsigned threads);
  // Stops the threads; tasks not begun are dropped.
  ~ListingPool();
  ListingPool(const ListingPool&) = delete;
  ListingPool& operator=(const ListingPool&) = delete;

  struct Request {
    std::shared_ptr<UniqueFd> parent;
    std::string name;
    QString path;  // the folder's own full path
  };

  // Queues listings. urgent ones are taken before everything queued so far,
  // in the order given.
  std::vector<std::shared_ptr<Task>> submit(std::vector<Request> requests, bool urgent);

  // The task's result: waits for a thread that has begun it, or lists the
  // folder on the calling thread when none has.
  FolderResult take(const std::shared_ptr<Task>& task, FolderListing& scratch);

 private:
  void work();
  // The first queued task no one has begun, now claimed; none when the
  // queue holds nothing to do.
  std::shared_ptr<Task> claimQueued();

  const ListingRules& m_rules;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::deque<std::shared_ptr<Task>> m_queue;
  bool m_stopping = false;
  size_t m_idle = 0;       // threads waiting for work
  bool m_waiting = false;  // the taking thread sleeps until a task is done
  std::vector<std::thread> m_threads;
};

}  // namespace ombrix
