// SPDX-License-Identifier: MIT
// Inside the library: the storage of a CFileList, which holds a search's
// matches by the million without an object for each.
#pragma once

#include "records/filerecord.h"

#include <ombrix/cfileinfo.h>
#include <ombrix/cfilelist.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrix {

class FileListCore;

// One match of a folder, as the walk's listing threads prepare it for the
// list: its name's place among the folder's names, its kind and the hash of
// its full path.
struct MatchEntry {
  uint32_t offset;
  uint16_t length;
  uint8_t kind;   // EntryKind
  uint64_t hash;  // pathHashChild(folder's hash, name)
};

// A record made on demand for an entry of a list. While it lives, the list
// hands out this same record for its entry.
class ListedRecord final : public FileRecord, public std::enable_shared_from_this<ListedRecord> {
 public:
  ListedRecord(QString folder, QString name, EntryKind kind, std::shared_ptr<FileListCore> list, uint32_t index);
  ~ListedRecord() override;

  // Makes this the record of another entry of the same list, with nothing
  // read yet: for a record that nobody but its maker holds any more.
  void rebind(QString folder, QString name, EntryKind kind, uint32_t index);

  std::shared_ptr<CExportList> matchedExports() const override;

 private:
  std::shared_ptr<FileListCore> m_list;
  uint32_t m_index;
};

// Entries keyed by their full path's bytes. Folder paths and names live in
// large blocks of bytes and each entry takes a fixed few dozen bytes, so a
// list of a million matches costs their names plus well under 100 bytes a
// match. Records of entries are made only when someone asks for one.
// Single-threaded, like CFileList.
class FileListCore : public std::enable_shared_from_this<FileListCore> {
 public:
  static constexpr size_t kNone = size_t(-1);

  // Where one folder's matches go: its path and names placed once.
  struct FolderRef {
    uint32_t folder;
    uint64_t names;
  };

  // Places a folder whose full path is path (bytes) and whose path hash is
  // hash, with the names of its matches, for appendMatch().
  FolderRef appendFolder(std::string_view path, uint64_t hash, std::string_view names);

  // Appends one match of the folder; m.offset points into its names. Returns
  // its index. Raises Error 6 past INT32_MAX entries.
  size_t appendMatch(const FolderRef& folder, const MatchEntry& m);

  // The export names that made match index a match, for its record.
  void setMatchedExports(size_t index, std::shared_ptr<CExportList> names);
  std::shared_ptr<CExportList> matchedExports(size_t index) const;

  // Adds a record made elsewhere under its FullPath(), replacing the entry
  // of that path if there is one; the list holds it.
  void insertRecord(std::shared_ptr<CFileInfo> record);

  size_t size() const { return m_entries.size(); }

  // The index of the entry whose full path is key (bytes), or kNone.
  size_t find(std::string_view key) const;

  // The record of entry index: the one that lives already, or a new one.
  // folderText, when given, is the entry's folder as text.
  std::shared_ptr<CFileInfo> record(size_t index, const QString* folderText = nullptr);

  // The record of entry index for an event: spare is reused when nobody
  // else holds it, else replaced by a new record.
  std::shared_ptr<CFileInfo> eventRecord(size_t index, const QString& folderText, std::shared_ptr<ListedRecord>& spare);

  // Called by a ListedRecord that goes or moves to another entry.
  void forget(uint32_t index, const ListedRecord* record);
  void remember(uint32_t index, ListedRecord* record);

  // Bytes the list holds, for the benchmarks.
  size_t memoryUsed() const;

 private:
  static constexpr uint32_t kExternal = 0xFFFFFFFFu;
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  static constexpr size_t kEntriesPerChunk = 16384;

  struct Folder {
    uint64_t path;  // see place()
    uint32_t length;
    uint64_t hash;
  };
  struct Entry {
    uint64_t name;  // see place(); for an external record, its index in m_externals
    uint64_t hash;
    uint32_t folder;  // index in m_folders, or kExternal
    uint16_t length;
    uint8_t kind;
  };
  struct External {
    std::shared_ptr<CFileInfo> record;
    std::string key;  // its full path's bytes
  };

  // Entries in chunks, so that growing never copies them nor leaves half a
  // block unused.
  class Entries {
   public:
    size_t size() const { return m_size; }
    Entry& operator[](size_t i) { return m_chunks[i / kEntriesPerChunk][i % kEntriesPerChunk]; }
    const Entry& operator[](size_t i) const { return m_chunks[i / kEntriesPerChunk][i % kEntriesPerChunk]; }
    void push_back(const Entry& e);
    size_t capacity() const { return m_chunks.size() * kEntriesPerChunk; }

   private:
    std::vector<std::unique_ptr<Entry[]>> m_chunks;
    size_t m_size = 0;
  };

  // Bytes placed in blocks; a place is block << 32 | offset.
  uint64_t place(std::string_view bytes);
  std::string_view bytesAt(uint64_t place, size_t length) const;
  std::string_view folderPath(const Entry& e) const;
  std::string_view nameOf(const Entry& e) const;
  bool keyEquals(const Entry& e, std::string_view key) const;

  void growIndex();
  void index(size_t entry);
  size_t probe(std::string_view key, uint64_t hash) const;
  std::shared_ptr<ListedRecord> makeRecord(size_t index, const QString* folderText);

  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::vector<size_t> m_blockSizes;
  size_t m_blockUsed = 0;
  std::vector<Folder> m_folders;
  Entries m_entries;
  std::vector<External> m_externals;
  // The records made for entries that live, by entry: few, mostly.
  std::unordered_map<uint32_t, ListedRecord*> m_live;
  // Only a search for exports has them, for its few matches.
  std::unordered_map<uint32_t, std::shared_ptr<CExportList>> m_matchedExports;
  std::vector<uint64_t> m_table;  // 0: empty; else the hash's top bits << 32 | (entry + 1)
  int m_shift = 64;
};

// The storage of list, for the search that fills it.
std::shared_ptr<FileListCore> fileListCore(CFileList& list);

}  // namespace ombrix
