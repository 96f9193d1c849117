// SPDX-License-Identifier: MIT
// A handler may run on any thread, the library's helpers included, and may
// only do what is safe in a signal handler: it stores the number in a
// lock-free atomic, which the command reads between records.
#include "stopsignals.h"

#include <atomic>
#include <csignal>

namespace ombrix::cli {
namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteStopSignal(int number) {
  int none = 0;
  g_stopSignal.compare_exchange_strong(none, number);
}

}  // namespace

void catchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted: a read or a wait of the walk that a signal interrupts is no
  // error of the walk. Reset: a second signal is not asked twice.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup, a background job) stays ignored.
    struct sigaction before = {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

int stopSignal() { return g_stopSignal.load(std::memory_order_relaxed); }

}  // namespace ombrix::cli
