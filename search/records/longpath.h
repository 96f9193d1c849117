// SPDX-License-Identifier: MIT
// Inside the library: reaching entries whose paths may be longer than PATH_MAX.
#pragma once

#include "records/fdresult.h"

#include <QByteArray>

#include <fcntl.h>
#include <string_view>

namespace ombrix {

// Opens path (of any length, PATH_MAX does not limit it) with openat flags.
FdResult openLongPath(const QByteArray& path, int flags);

// Opens relative, a path of any length whose every component is a name as
// a folder lists it (no ".", "..", or empty component), below the folder
// open as dirfd, with open flags. No symbolic link is followed, neither on
// the way nor at the end, so the result is always inside dirfd's tree
// (ELOOP for a link met).
FdResult openBeneath(int dirfd, std::string_view relative, int flags);

// The folder descriptor and last name through which the entry at path is
// reached by the *at() calls. ByPath: paths shorter than PATH_MAX use the
// current folder's descriptor and the path itself; longer ones open the
// parent folder with openLongPath. ThroughFolder: the parent folder is
// opened whatever the length, so folderFd() is the folder that holds the
// entry when name() is looked up in it (for the root, the root itself and
// name "."). error() is the reason the parent could not be opened, or 0.
class EntryHandle {
 public:
  enum class Reach { ByPath, ThroughFolder };

  explicit EntryHandle(QByteArray path, Reach reach = Reach::ByPath);
  EntryHandle(const EntryHandle&) = delete;
  EntryHandle& operator=(const EntryHandle&) = delete;

  bool ok() const { return m_error == 0; }
  int error() const { return m_error; }
  int folderFd() const { return m_folder.valid() ? m_folder.get() : AT_FDCWD; }
  const char* name() const { return m_name; }
  // Hands the folder descriptor to the caller; invalid when the path is
  // reached from the current folder. name() stays valid.
  UniqueFd takeFolderFd() { return std::move(m_folder); }

 private:
  QByteArray m_path;
  UniqueFd m_folder;
  const char* m_name = nullptr;
  int m_error = 0;
};

}  // namespace ombrix
