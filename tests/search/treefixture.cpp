// SPDX-License-Identifier: MIT
#include "treefixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrix::test {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Empty parts are dropped, so "a//b/" gives "a" and "b". The views point into relative's
// characters, which must outlive them.
std::vector<std::string_view> components(std::string_view relative) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < relative.size()) {
    size_t j = relative.find('/', i);
    if (j == std::string_view::npos) j = relative.size();
    if (j > i) out.push_back(relative.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Empties the open folder fd, whatever the depth or the permissions inside.
// The stack of open folders is explicit, so a deep tree needs no deep
// recursion.
void removeContents(int rootFd) {
  struct Level {
    DIR* dir;
    std::string name;  // in the folder below
  };
  std::vector<Level> stack;
  // closedir() closes the descriptor its stream was made from, so the stream gets a duplicate and
  // rootFd stays the caller's to close.
  const int first = ::dup(rootFd);
  if (first < 0) return;
  DIR* rootDir = ::fdopendir(first);
  if (!rootDir) {
    ::close(first);
    return;
  }
  stack.push_back({rootDir, std::string()});
  while (!stack.empty()) {
    Level& top = stack.back();
    const int fd = ::dirfd(top.dir);
    dirent* e = ::readdir(top.dir);
    if (!e) {
      // The name is moved out first, because top dies with pop_back().
      const std::string name = std::move(top.name);
      ::closedir(top.dir);
      stack.pop_back();
      // After the pop, the back of the stack is the parent, and the emptied folder is removed from
      // there. The root level has no parent here; the destructor removes it.
      if (!stack.empty()) ::unlinkat(::dirfd(stack.back().dir), name.c_str(), AT_REMOVEDIR);
      continue;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Without a flag this removes files, links and FIFOs, and the next call removes empty folders.
    // What gets past both is usually a folder with something in it.
    if (::unlinkat(fd, e->d_name, 0) == 0) continue;
    if (::unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0) continue;
    struct stat st;
    // Links are not followed here or in the open below, so nothing outside the tree is emptied.
    // The mode is then set to 0700 so that a folder without permissions can be read and emptied.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    ::fchmodat(fd, e->d_name, 0700, 0);
    const int child = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) continue;
    DIR* childDir = ::fdopendir(child);
    if (!childDir) {
      ::close(child);
      continue;
    }
    // The parent's stream keeps its place and goes on after this entry once the child is done. For
    // a/b/f, f is unlinked, then b is removed from a, then a from the root.
    stack.push_back({childDir, e->d_name});
  }
}

}  // namespace

TreeFixture::TreeFixture() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp() replaces the six X in place, so it needs a writable
  // buffer, and templ then holds the real name.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ombrix-test-XXXXXX";
  if (!::mkdtemp(templ.data())) fail("cannot make", templ);
  m_root = templ;
}

TreeFixture::~TreeFixture() {
  ::chmod(m_root.c_str(), 0700);
  // The mode is reset first, as a test may have taken the root's permissions away. Failures are
  // passed over, since a destructor must not throw.
  const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    removeContents(fd);
    ::close(fd);
  }
  ::rmdir(m_root.c_str());
}

void TreeFixture::create(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
  for (const std::string& f : folders) addFolder(f);
  for (const std::string& f : files) addFile(f);
}

// Each step hands the kernel a single name relative to the folder before it, so PATH_MAX does not
// bound the whole path. An empty relative gives the root itself; the caller closes the result.
int TreeFixture::openFolder(std::string_view relative, bool make) const {
  int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", m_root);
  for (std::string_view part : components(relative)) {
    const std::string name(part);
    // A folder that exists already is fine. If a file has the name, the open below fails because
    // of O_DIRECTORY.
    if (make && ::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(fd);
      fail("cannot make folder", path(relative));
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) fail("cannot open", path(relative));
    fd = next;
  }
  return fd;
}

// For "sub/link" this opens "sub", making it if needed, and sets name to "link"; without a slash
// the folder is the root. The caller closes the descriptor.
int TreeFixture::openParent(std::string_view relative, std::string& name) const {
  std::vector<std::string_view> parts = components(relative);
  if (parts.empty()) throw std::runtime_error("empty path");
  name = std::string(parts.back());
  const size_t cut = relative.rfind('/');
  return openFolder(cut == std::string_view::npos ? std::string_view() : relative.substr(0, cut), true);
}

void TreeFixture::addFolder(std::string_view relative) { ::close(openFolder(relative, true)); }

void TreeFixture::addFile(std::string_view relative, std::string_view content) {
  std::string name;
  const int dir = openParent(relative, name);
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(dir);
  if (fd < 0) fail("cannot make file", path(relative));
  size_t done = 0;
  // write() may take fewer bytes than asked, so it goes on from done. Zero counts as a failure
  // too, or the loop might not end.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      fail("cannot write", path(relative));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void TreeFixture::addLink(std::string_view relative, std::string_view target) {
  std::string name;
  const int dir = openParent(relative, name);
  // The target is stored as plain text and not looked up, so dangling links and loops can be made.
  const int rc = ::symlinkat(std::string(target).c_str(), dir, name.c_str());
  ::close(dir);
  if (rc != 0) fail("cannot make link", path(relative));
}

void TreeFixture::addFifo(std::string_view relative) {
  std::string name;
  const int dir = openParent(relative, name);
  const int rc = ::mkfifoat(dir, name.c_str(), 0644);
  ::close(dir);
  if (rc != 0) fail("cannot make FIFO", path(relative));
}

std::string TreeFixture::path(std::string_view relative) const { return m_root + "/" + std::string(relative); }

QString TreeFixture::pathText(std::string_view relative) const {
  const std::string p = path(relative);
  return QString::fromUtf8(p.data(), static_cast<qsizetype>(p.size()));
}

std::vector<std::string> TreeFixture::fullPaths(std::vector<std::string> relatives) const {
  for (std::string& r : relatives) r = path(r);
  return sorted(std::move(relatives));
}

std::vector<std::string> TreeFixture::sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// With depth 2 this makes two folders and three files, at levels 0, 1 and 2. The loop ends only
// when level equals depth, so depth must not be negative.
void TreeFixture::addChain(std::string_view relative, int depth, const std::string& folder, const std::string& file) {
  int fd = openFolder(relative, true);
  for (int level = 0;; ++level) {
    const int made = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (made < 0) fail("cannot make", file);
    ::close(made);
    if (level == depth) break;
    if (::mkdirat(fd, folder.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot make", folder);
    const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) fail("cannot open", folder);
    fd = next;
  }
  ::close(fd);
}

// The child leaves through _exit(), so destructors of objects copied by the fork, such as a
// TreeFixture, do not run there and the tree stays for the parent.
std::string runInChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = body();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now; otherwise the read loop would never see the
  // end of the data.
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  // Waiting comes after reading: a child blocked on a full pipe could not exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) out += "\n(child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return out;
}

QString fixturePath(std::string_view name) {
  // Sources are compiled by absolute path, so the samples sit next to this file.
  std::string path = __FILE__;
  // Keeps everything up to and including the last slash, which is the folder of this source.
  path.resize(path.rfind('/') + 1);
  path += "fixtures/";
  path += name;
  return QString::fromStdString(path);
}

std::vector<std::string> TreeFixture::sorted(const QStringList& paths) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(paths.size()));
  for (const QString& p : paths) out.push_back(p.toStdString());
  return sorted(std::move(out));
}

long withoutEntryTypes(int fd, void* buffer, size_t size) {
  const long n = ::syscall(SYS_getdents64, fd, buffer, size);
  // Records vary in length, so d_reclen leads to the next one. On an error n is negative, the loop
  // is skipped and the caller gets n as it is.
  for (long pos = 0; pos < n;) {
    auto* d = reinterpret_cast<struct dirent64*>(static_cast<char*>(buffer) + pos);
    d->d_type = DT_UNKNOWN;
    pos += d->d_reclen;
  }
  return n;
}

}  // namespace ombrix::test
