// SPDX-License-Identifier: MIT
// Inside the library: reading one folder's entries for the search walk.
#pragma once

#include "records/filerecord.h"
#include "records/uniquefd.h"
#include "walk/mounttable.h"
#include "walk/namepattern.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ombrix {

// The entries of one folder that a search needs: its subfolders and the
// other entries whose names match, in the order the filesystem lists them.
// Names live in one buffer, so listing a folder costs no allocation per
// entry once the buffers have grown.
class FolderListing {
 public:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    EntryKind kind;
  };

  // Lists the open folder fd, keeping the non-folders that match pattern,
  // and the subfolders when keepFolders is set. Entries whose kind the
  // listing leaves open are looked up without following links; those that
  // vanish meanwhile are dropped. Returns false when the folder cannot be
  // read at all; a read that fails part-way keeps what came before.
  bool read(int fd, const NamePattern& pattern, bool keepFolders);

  const std::vector<Entry>& entries() const { return m_entries; }
  std::string_view name(const Entry& e) const { return std::string_view(m_names.data() + e.offset, e.length); }

 private:
  std::vector<char> m_buffer;
  std::string m_names;
  std::vector<Entry> m_entries;
};

// A folder's identity on the system: bind mounts show one folder in two places.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const noexcept {
    return static_cast<size_t>((static_cast<unsigned long long>(id.ino) * 0x9E3779B97F4A7C15ull) ^
                               static_cast<unsigned long long>(id.dev));
  }
};

// What a search needs of every folder it lists. Thread-safe to share
// between listing threads once made.
struct ListingRules {
  const NamePattern* pattern = nullptr;
  bool includeSubfolders = false;
  const MountTable* mounts = nullptr;  // none: every folder counts as local
};

// One listed folder, ready for the search's events.
struct FolderResult {
  bool listed = false;  // opened and read; false also for a folder not on a local drive
  FolderId id;
  QString path;
  std::shared_ptr<UniqueFd> fd;                     // kept only when there are subfolders
  std::vector<std::shared_ptr<CFileInfo>> matches;  // in name order
  std::vector<std::string> subfolders;              // in name order, as bytes
};

// Lists the folder name in parentFd, never through a symbolic link; path
// is the folder's own full path. scratch is reused between calls of one
// thread.
FolderResult listFolder(int parentFd, const std::string& name, QString path, const ListingRules& rules,
                        FolderListing& scratch);

// Lists the folder open as fd.
FolderResult listOpenFolder(UniqueFd fd, QString path, const ListingRules& rules, FolderListing& scratch);

// path + "/" + name, for a path that is "/" or has no trailing separator.
QString childPath(const QString& path, const QString& name);

}  // namespace ombrix
