// SPDX-License-Identifier: MIT
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// Reads fds[i] into *sinks[i] until each ends. Reading standard output,
// when it is read into out, ends as options say, and may send the child a
// signal on the way.
void collect(std::vector<pollfd> fds, const std::vector<std::string*>& sinks, std::string* out,
             const ProcessOptions& options, pid_t child) {
  size_t open = fds.size();
  bool signalled = options.signal == 0;
  // Output to a file is watched as it grows, a millisecond apart.
  auto fileGrown = [&] {
    struct stat st;
    return ::stat(options.outFile, &st) == 0 && static_cast<size_t>(st.st_size) >= options.signalAfter;
  };
  while (open > 0) {
    const bool watching = !signalled && options.outFile;
    if (watching && fileGrown()) {
      ::kill(child, options.signal);
      signalled = true;
    }
    if (::poll(fds.data(), fds.size(), watching ? 1 : -1) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      std::string& sink = *sinks[i];
      const bool isOut = &sink == out;
      char buffer[65536];
      size_t room = sizeof buffer;
      if (isOut && options.outLimit > 0) room = std::min(room, options.outLimit - sink.size());
      const ssize_t n = ::read(fds[i].fd, buffer, room);
      if (n > 0) sink.append(buffer, static_cast<size_t>(n));
      if (isOut && !signalled && sink.size() >= options.signalAfter) {
        ::kill(child, options.signal);
        signalled = true;
      }
      // A terminal whose other side has closed reads as EIO.
      const bool done = n <= 0 || (isOut && options.firstLineOnly && sink.find('\n') != std::string::npos) ||
                        (isOut && options.outLimit > 0 && sink.size() == options.outLimit);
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
  using Terminal = ProcessOptions::Terminal;
  ProcessRun run;
  // Each of standard output and error is a pipe's writing end or the
  // terminal; reading ends, in that order, go to out and err.
  int terminal = -1, slave = -1, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  int childOut = -1, childErr = -1;
  std::vector<pollfd> reading;
  std::vector<std::string*> sinks;
  if (options.terminal != Terminal::None) {
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&terminal, &slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    childOut = childErr = slave;
  }
  if (options.terminal == Terminal::None || options.terminal == Terminal::Errors) {
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    childOut = outPipe[1];
    if (options.readerGone) {
      ::close(outPipe[0]);
    } else {
      reading.push_back({outPipe[0], POLLIN, 0});
      sinks.push_back(&run.out);
    }
  }
  if (options.terminal != Terminal::None) {
    reading.push_back({terminal, POLLIN, 0});
    sinks.push_back(options.terminal == Terminal::Errors ? &run.err : &run.out);
  }
  if (options.terminal == Terminal::None || options.terminal == Terminal::Output) {
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    childErr = errPipe[1];
    reading.push_back({errPipe[0], POLLIN, 0});
    sinks.push_back(&run.err);
  }
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // A session of its own, with the terminal as its controlling one.
    if (slave >= 0 && ::setsid() >= 0) ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(childOut, 1);
    if (options.outFile) ::dup2(::open(options.outFile, O_WRONLY | O_CLOEXEC), 1);
    ::dup2(childErr, 2);
    startChild(argv, options);
  }
  for (int fd : {slave, outPipe[1], errPipe[1]})
    if (fd >= 0) ::close(fd);
  collect(reading, sinks, &run.out, options, child);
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
