// SPDX-License-Identifier: MIT
// Inside the library: reaching entries whose paths may be longer than PATH_MAX.
#pragma once

#include <QByteArray>

#include <fcntl.h>
#include <string_view>

namespace ombrix {

// Opens path (of any length, PATH_MAX does not limit it) with openat flags.
// Returns the descriptor or -1 with errno set.
int openLongPath(const QByteArray& path, int flags);

// Opens relative, a path of any length whose every component is a name as
// a folder lists it (no ".", "..", or empty component), below the folder
// open as dirfd, with open flags. No symbolic link is followed, neither on
// the way nor at the end, so the result is always inside dirfd's tree.
// Returns the descriptor or -1 with errno set (ELOOP for a link met).
int openBeneath(int dirfd, std::string_view relative, int flags);

// The folder descriptor and last name through which the entry at path is
// reached by the *at() calls. ByPath: paths shorter than PATH_MAX use the
// current folder's descriptor and the path itself; longer ones open the
// parent folder with openLongPath. ThroughFolder: the parent folder is
// opened whatever the length, so folderFd() is the folder that holds the
// entry when name() is looked up in it (for the root, the root itself and
// name "."). ok() is false (errno set) when the parent cannot be opened.
class EntryHandle {
 public:
  enum class Reach { ByPath, ThroughFolder };

  explicit EntryHandle(QByteArray path, Reach reach = Reach::ByPath);
  ~EntryHandle();
  EntryHandle(const EntryHandle&) = delete;
  EntryHandle& operator=(const EntryHandle&) = delete;

  bool ok() const { return m_ok; }
  int folderFd() const { return m_folderFd; }
  const char* name() const { return m_name; }
  // Hands the folder descriptor to the caller, who must close it; AT_FDCWD
  // when the path is reached from the current folder. name() stays valid.
  int takeFolderFd();

 private:
  QByteArray m_path;
  int m_folderFd = AT_FDCWD;
  const char* m_name = nullptr;
  bool m_ok = true;
};

}  // namespace ombrix
