// SPDX-License-Identifier: MIT
// A small folder tree in a fresh temporary folder, for tests of the walk and
// of records. Paths given to it are relative to root() and use '/'; parent
// folders are made as needed, so paths of any length work.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::test {

class TreeFixture {
 public:
  // Makes an empty root folder under $TMPDIR (or /tmp). Throws
  // std::runtime_error when it cannot.
  TreeFixture();
  // Removes the whole tree, whatever its depth or permissions.
  ~TreeFixture();
  TreeFixture(const TreeFixture&) = delete;
  TreeFixture& operator=(const TreeFixture&) = delete;

  // Makes the folders, then the files (empty unless a content is given
  // through addFile). Throws std::runtime_error on any failure.
  void create(const std::vector<std::string>& folders, const std::vector<std::string>& files);

  void addFolder(std::string_view relative);
  void addFile(std::string_view relative, std::string_view content = {});
  void addLink(std::string_view relative, std::string_view target);
  void addFifo(std::string_view relative);
  // A chain of depth folders named folder below relative ("" for the root),
  // with a file named file in it and in each folder of the chain. Made
  // through descriptors, so any depth costs one step a level.
  void addChain(std::string_view relative, int depth, const std::string& folder, const std::string& file);

  // The root's full path, without a trailing separator.
  const std::string& root() const { return m_root; }
  QString rootText() const { return QString::fromStdString(m_root); }

  // root() + "/" + relative.
  std::string path(std::string_view relative) const;
  QString pathText(std::string_view relative) const;

  // The full paths of relatives, sorted; compare them with sorted() results.
  std::vector<std::string> fullPaths(std::vector<std::string> relatives) const;

  static std::vector<std::string> sorted(std::vector<std::string> paths);
  static std::vector<std::string> sorted(const QStringList& paths);

 private:
  // Opens the folder at relative (made first when make is set), walking it
  // component by component from the root. Returns the descriptor.
  int openFolder(std::string_view relative, bool make) const;
  // Splits relative into its folder's descriptor and its last name.
  int openParent(std::string_view relative, std::string& name) const;

  std::string m_root;
};

// Runs body in a child process and returns what it wrote: for cases that
// change the process itself (its user, its limits, its mount namespace).
std::string runInChild(const std::function<std::string()>& body);

// The full path of a sample file in tests/search/fixtures/.
QString fixturePath(std::string_view name);

// Entries as getdents64 gives them, with their types taken away, as some
// filesystems give them: a reader for setDirentReader().
long withoutEntryTypes(int fd, void* buffer, size_t size);

}  // namespace ombrix::test
