// SPDX-License-Identifier: MIT
#include "process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace ombrix::test {
namespace {

// In the child: the environment, the folder, then the program. Never
// returns.
[[noreturn]] void startChild(const std::vector<std::string>& argv, const ProcessOptions& options) {
  for (const std::string& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
  if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Reads fds[i] into *sinks[i] until each ends; reading standard output
// (index 0) ends after its first line when firstLineOnly is set.
void collect(std::vector<pollfd> fds, const std::vector<std::string*>& sinks, bool firstLineOnly) {
  size_t open = fds.size();
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) sinks[i]->append(buffer, static_cast<size_t>(n));
      // A terminal whose other side has closed reads as EIO.
      const bool done = n <= 0 || (i == 0 && firstLineOnly && sinks[i]->find('\n') != std::string::npos);
      if (done) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
}

int waitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessRun run;
  if (options.terminal) {
    int master = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    const pid_t child = ::forkpty(&master, nullptr, &raw, nullptr);
    if (child < 0) throw std::runtime_error("forkpty");
    if (child == 0) startChild(argv, options);
    collect({{master, POLLIN, 0}}, {&run.out}, options.firstLineOnly);
    run.exitCode = waitFor(child);
    return run;
  }
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (options.readerGone) ::close(outPipe[0]);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(outPipe[1], 1);
    if (options.outFile) ::dup2(::open(options.outFile, O_WRONLY | O_CLOEXEC), 1);
    ::dup2(errPipe[1], 2);
    startChild(argv, options);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (options.readerGone)
    collect({{errPipe[0], POLLIN, 0}}, {&run.err}, false);
  else
    collect({{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}}, {&run.out, &run.err}, options.firstLineOnly);
  run.exitCode = waitFor(child);
  return run;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

}  // namespace ombrix::test
