// SPDX-License-Identifier: MIT
#include "records/filelistcore.h"

#include "records/pathhash.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <cstring>

namespace ombrix {

// Stores the files of a list compactly and finds them by path. appendFolder() copies a folder's
// path and names into blocks of text, appendMatch() adds an entry that points into them, and
// insertRecord() adds or replaces a caller's record, kept in m_externals. Lookups go through
// m_table, by hash and then by bytes. A ListedRecord is made only on request: it owns a share of
// the list, while m_live holds a raw pointer to it, which has to be gone before the record is.
ListedRecord::ListedRecord(QString folder, QString name, EntryKind kind, std::shared_ptr<FileListCore> list,
                           uint32_t index)
    : FileRecord(std::move(folder), std::move(name), kind), m_list(std::move(list)), m_index(index) {
  m_list->remember(m_index, this);
}

ListedRecord::~ListedRecord() { m_list->forget(m_index, this); }

void ListedRecord::rebind(QString folder, QString name, EntryKind kind, uint32_t index) {
  // Must come before m_index changes, or the old index would go on pointing at a record that now
  // describes another file.
  m_list->forget(m_index, this);
  reset(std::move(folder), std::move(name), kind);
  m_index = index;
  m_list->remember(m_index, this);
}

std::shared_ptr<CExportList> ListedRecord::matchedExports() const { return m_list->matchedExports(m_index); }

// Growing adds a chunk and leaves the earlier entries where they are.
void FileListCore::Entries::push_back(const Entry& e) {
  // Left unset: each entry is written before it is read, and a list of one
  // record need not clear a whole chunk.
  if (m_size == capacity()) m_chunks.push_back(std::make_unique_for_overwrite<Entry[]>(kEntriesPerChunk));
  (*this)[m_size] = e;
  ++m_size;
}

// Returns the block number in the upper 32 bits and the offset in the lower: offset 100 of block 2
// is 0x200000064. A text never spans two blocks; one longer than kBlockBytes gets a block of its
// own size.
uint64_t FileListCore::place(std::string_view bytes) {
  if (m_blocks.empty() || m_blockSizes.back() - m_blockUsed < bytes.size()) {
    const size_t size = std::max(kBlockBytes, bytes.size());
    m_blocks.push_back(std::make_unique<char[]>(size));
    m_blockSizes.push_back(size);
    m_blockUsed = 0;
  }
  const uint64_t at = uint64_t(m_blocks.size() - 1) << 32 | m_blockUsed;
  if (!bytes.empty()) std::memcpy(m_blocks.back().get() + m_blockUsed, bytes.data(), bytes.size());
  m_blockUsed += bytes.size();
  return at;
}

std::string_view FileListCore::bytesAt(uint64_t place, size_t length) const {
  return std::string_view(m_blocks[place >> 32].get() + (place & 0xFFFFFFFFu), length);
}

std::string_view FileListCore::folderPath(const Entry& e) const {
  const Folder& f = m_folders[e.folder];
  return bytesAt(f.path, f.length);
}

std::string_view FileListCore::nameOf(const Entry& e) const { return bytesAt(e.name, e.length); }

bool FileListCore::keyEquals(const Entry& e, std::string_view key) const {
  // For an external entry, name is an index into m_externals, not a place in the text blocks.
  if (e.folder == kExternal) return m_externals[e.name].key == key;
  const std::string_view folder = folderPath(e);
  const std::string_view name = nameOf(e);
  // The root already ends in the separator: "/" and "etc" make 4 bytes, "/usr" and "lib" make 4 +
  // 1 + 3 = 8.
  const bool atRoot = folder.size() == 1 && folder[0] == '/';
  const size_t separator = atRoot ? 0 : 1;
  return key.size() == folder.size() + separator + name.size() && key.starts_with(folder) &&
         (atRoot || key[folder.size()] == '/') && key.ends_with(name);
}

// Open addressing over a flat array of slots, each with the top bits of an
// entry's hash and the entry's index: one cache miss per lookup or insert
// where a node-based table costs several, and growing never moves entries.
void FileListCore::growIndex() {
  const size_t size = std::max<size_t>(1024, m_table.size() * 2);
  std::vector<uint64_t>(size, 0).swap(m_table);
  // The size is a power of two, so the shift leaves just the bits that number a slot: 1024 slots
  // give a shift of 54 and positions 0 to 1023.
  m_shift = 64 - std::countr_zero(size);
  for (size_t i = 0; i < m_entries.size(); ++i) index(i);
}

void FileListCore::index(size_t entry) {
  const uint64_t hash = m_entries[entry].hash;
  const size_t mask = m_table.size() - 1;
  auto pos = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> m_shift);
  while (m_table[pos] != 0) pos = (pos + 1) & mask;
  // The index is stored plus one, because a slot of 0 means free.
  m_table[pos] = (hash >> 32) << 32 | (entry + 1);
}

size_t FileListCore::probe(std::string_view key, uint64_t hash) const {
  if (m_table.empty()) return kNone;
  const size_t mask = m_table.size() - 1;
  const uint64_t tag = hash >> 32;
  for (auto pos = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> m_shift);; pos = (pos + 1) & mask) {
    const uint64_t slot = m_table[pos];
    if (slot == 0) return kNone;
    const size_t entry = size_t(slot & 0xFFFFFFFFu) - 1;
    // The tag in the slot rules out most other entries without touching them; the bytes decide in
    // the end, as two paths may share a hash.
    if ((slot >> 32) == tag && m_entries[entry].hash == hash && keyEquals(m_entries[entry], key)) return entry;
  }
}

size_t FileListCore::find(std::string_view key) const { return probe(key, pathHash(key)); }

// The names are placed in one piece, so that appendMatch() can reach each by adding its offset to
// the place returned here.
FileListCore::FolderRef FileListCore::appendFolder(std::string_view path, uint64_t hash, std::string_view names) {
  const auto folder = static_cast<uint32_t>(m_folders.size());
  m_folders.push_back(Folder{place(path), static_cast<uint32_t>(path.size()), hash});
  return FolderRef{folder, place(names)};
}

// m.hash must equal pathHash() of the file's full path, or find() will miss the entry.
size_t FileListCore::appendMatch(const FolderRef& folder, const MatchEntry& m) {
  if (m_entries.size() >= 0x7FFFFFFF)
    throw Error(kOverflow, QCoreApplication::translate("Ombrix", "Too many files in one list"));
  // Keeps the table at most half full, so every probe meets a free slot and ends: 1024 slots take
  // 512 entries, and the 513th doubles them. Growing comes before the push, or the new entry would
  // be indexed twice.
  if ((m_entries.size() + 1) * 2 > m_table.size()) growIndex();
  m_entries.push_back(Entry{folder.names + m.offset, m.hash, folder.folder, m.length, m.kind});
  index(m_entries.size() - 1);
  return m_entries.size() - 1;
}

void FileListCore::setMatchedExports(size_t index, std::shared_ptr<CExportList> names) {
  m_matchedExports[static_cast<uint32_t>(index)] = std::move(names);
}

std::shared_ptr<CExportList> FileListCore::matchedExports(size_t index) const {
  const auto it = m_matchedExports.find(static_cast<uint32_t>(index));
  return it != m_matchedExports.end() ? it->second : CExportList::empty();
}

void FileListCore::insertRecord(std::shared_ptr<CFileInfo> record) {
  std::string key = encodeName(record->FullPath()).toStdString();
  const uint64_t hash = pathHash(key);
  if (const size_t at = probe(key, hash); at != kNone) {
    Entry& e = m_entries[at];
    if (e.folder == kExternal) {
      m_externals[e.name].record = std::move(record);
      return;
    }
    // A match of a search, replaced by a record of the caller's: the entry
    // becomes that record, and one still held for the match keeps its
    // details but is no longer the list's.
    m_live.erase(static_cast<uint32_t>(at));
    // The hash and the position stay as they are, so m_table needs no change.
    e.folder = kExternal;
    e.name = m_externals.size();
    m_externals.push_back(External{std::move(record), std::move(key)});
    return;
  }
  if (m_entries.size() >= 0x7FFFFFFF)
    throw Error(kOverflow, QCoreApplication::translate("Ombrix", "Too many files in one list"));
  if ((m_entries.size() + 1) * 2 > m_table.size()) growIndex();
  m_entries.push_back(Entry{m_externals.size(), hash, kExternal, 0, 0});
  m_externals.push_back(External{std::move(record), std::move(key)});
  index(m_entries.size() - 1);
}

std::shared_ptr<ListedRecord> FileListCore::makeRecord(size_t index, const QString* folderText) {
  const Entry& e = m_entries[index];
  QString folder = folderText ? *folderText : decodeName(folderPath(e));
  return std::make_shared<ListedRecord>(std::move(folder), decodeName(nameOf(e)), static_cast<EntryKind>(e.kind),
                                        shared_from_this(), static_cast<uint32_t>(index));
}

// While a record for a match is alive, the same object is handed out again; otherwise a new one is
// made.
std::shared_ptr<CFileInfo> FileListCore::record(size_t index, const QString* folderText) {
  const Entry& e = m_entries[index];
  if (e.folder == kExternal) return m_externals[e.name].record;
  if (const auto live = m_live.find(static_cast<uint32_t>(index)); live != m_live.end())
    return live->second->shared_from_this();
  return makeRecord(index, folderText);
}

std::shared_ptr<CFileInfo> FileListCore::eventRecord(size_t index, const QString& folderText,
                                                     std::shared_ptr<ListedRecord>& spare) {
  const Entry& e = m_entries[index];
  // A handler may have replaced the entry with a record of its own.
  if (e.folder == kExternal) return m_externals[e.name].record;
  if (const auto live = m_live.find(static_cast<uint32_t>(index)); live != m_live.end())
    return live->second->shared_from_this();
  // A count of one means that no handler kept the record, so it can be reused for the next file;
  // one that was kept must not change under its holder.
  if (spare && spare.use_count() == 1) {
    spare->rebind(folderText, decodeName(nameOf(e)), static_cast<EntryKind>(e.kind), static_cast<uint32_t>(index));
  } else {
    spare = makeRecord(index, &folderText);
  }
  return spare;
}

// The pointer is compared because another record may have taken over this index since.
void FileListCore::forget(uint32_t index, const ListedRecord* record) {
  if (const auto live = m_live.find(index); live != m_live.end() && live->second == record) m_live.erase(live);
}

void FileListCore::remember(uint32_t index, ListedRecord* record) {
  // An entry that has become external hands out the caller's record, so no other may be registered
  // for it.
  if (index < m_entries.size() && m_entries[index].folder != kExternal) m_live[index] = record;
}

size_t FileListCore::memoryUsed() const {
  size_t bytes = m_entries.capacity() * sizeof(Entry) + m_table.capacity() * sizeof(uint64_t) +
                 m_folders.capacity() * sizeof(Folder) + m_externals.capacity() * sizeof(External);
  // Blocks count in full, however little of them is used.
  for (size_t size : m_blockSizes) bytes += size;
  return bytes;
}

}  // namespace ombrix
