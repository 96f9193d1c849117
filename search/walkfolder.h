// Reading one folder's entries for the search walk.
#pragma once

#include "filerecord.h"
#include "pattern.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ombrix {

// Owns a file descriptor; closes it when destroyed or reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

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

}  // namespace ombrix
