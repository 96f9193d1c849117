// SPDX-License-Identifier: MIT
#include "records/filerecord.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QByteArray>

#include <algorithm>
#include <bit>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

// Records are keyed by their full path without keeping a full path text for
// each: a search may hold a million of them. Records of the library are
// compared through their folder and name; any other record through its
// FullPath().
struct Entry {
  std::shared_ptr<CFileInfo> info;
  const FileRecord* record;
  size_t hash;
};

struct Key {
  QStringView folder;
  QStringView name;
  size_t hash;
};

Key keyOf(QStringView fullPath) {
  Key key;
  FileRecord::splitPath(fullPath, key.folder, key.name);
  key.hash = FileRecord::pathHash(key.folder, key.name);
  return key;
}

// Whether e's full path is folder + "/" + name.
bool matches(const Entry& e, QStringView folder, QStringView name) {
  if (e.record) return e.record->name() == name && e.record->folder() == folder;
  const QString path = e.info->FullPath();
  const Key own = keyOf(path);
  return own.name == name && own.folder == folder;
}

bool sameKey(const Key& k, const Entry& e) { return k.hash == e.hash && matches(e, k.folder, k.name); }

bool sameKey(const Entry& a, const Entry& b) {
  if (a.hash != b.hash) return false;
  if (a.record) return matches(b, a.record->folder(), a.record->name());
  const QString path = a.info->FullPath();
  return sameKey(keyOf(path), b);
}

Entry entryOf(std::shared_ptr<CFileInfo> info) {
  const FileRecord* record = dynamic_cast<const FileRecord*>(info.get());
  size_t hash = record ? FileRecord::pathHash(record->folder(), record->name()) : keyOf(info->FullPath()).hash;
  return Entry{std::move(info), record, hash};
}

QString currentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return QString();
    buffer.resize(buffer.size() * 2);
  }
  return decodeName(buffer.data());
}

// fullPath made absolute from the current folder, with repeated and
// trailing separators dropped.
QString cleanPath(const QString& fullPath) {
  QString path = fullPath;
  if (!path.startsWith(u'/')) {
    QString base = currentFolder();
    if (!base.isEmpty()) path = base + u'/' + path;
  }
  QString clean;
  clean.reserve(path.size());
  for (QChar c : path) {
    if (c == u'/' && clean.endsWith(u'/')) continue;
    clean += c;
  }
  if (clean.size() > 1 && clean.endsWith(u'/')) clean.chop(1);
  return clean;
}

}  // namespace

// Open addressing over a flat array of slots, each holding the top bits of
// an entry's hash and the entry's index, while the entries themselves sit in
// one vector in the order they came. A search adds records one after the
// other by the hundred thousand: this costs one cache miss per record where
// a node-based table costs several, and growing never touches the records.
struct CFileList::Impl {
  static constexpr size_t kNotFound = size_t(-1);

  std::vector<Entry> entries;
  std::vector<quint64> table;  // 0: empty; else tag << 32 | (index + 1)
  int shift = 64;

  static quint64 tagOf(size_t hash) { return quint64(hash) >> 32; }
  size_t home(size_t hash) const { return size_t((quint64(hash) * 0x9E3779B97F4A7C15ull) >> shift); }

  // The slot of the entry equal to key, or of the empty slot where it goes.
  template <typename K>
  size_t probe(const K& key, size_t hash) const {
    const size_t mask = table.size() - 1;
    const quint64 tag = tagOf(hash);
    for (size_t pos = home(hash);; pos = (pos + 1) & mask) {
      const quint64 slot = table[pos];
      if (slot == 0) return pos;
      if ((slot >> 32) == tag && sameKey(key, entries[size_t(slot & 0xFFFFFFFFu) - 1])) return pos;
    }
  }

  size_t find(const Key& key) const {
    if (table.empty()) return kNotFound;
    const quint64 slot = table[probe(key, key.hash)];
    return slot == 0 ? kNotFound : size_t(slot & 0xFFFFFFFFu) - 1;
  }

  void grow() {
    const size_t size = std::max<size_t>(1024, table.size() * 2);
    table.assign(size, 0);
    shift = 64 - std::countr_zero(size);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t pos = home(entries[i].hash);
      while (table[pos] != 0) pos = (pos + 1) & mask;
      table[pos] = tagOf(entries[i].hash) << 32 | (i + 1);
    }
  }

  void put(std::shared_ptr<CFileInfo> info) {
    if ((entries.size() + 1) * 2 > table.size()) {
      if (entries.size() >= 0x7FFFFFFF) throw Error(kOverflow, QStringLiteral("Too many files in one list"));
      grow();
    }
    Entry entry = entryOf(std::move(info));
    const size_t pos = probe(entry, entry.hash);
    if (table[pos] != 0) {
      entries[size_t(table[pos] & 0xFFFFFFFFu) - 1] = std::move(entry);
      return;
    }
    table[pos] = tagOf(entry.hash) << 32 | (entries.size() + 1);
    entries.push_back(std::move(entry));
  }

  void clear() {
    std::vector<Entry>().swap(entries);
    std::vector<quint64>().swap(table);
    shift = 64;
  }
};

CFileList::CFileList() : m_impl(std::make_unique<Impl>()) {}
CFileList::~CFileList() = default;

std::shared_ptr<CFileInfo> CFileList::Add(const QString& fullPath) {
  if (fullPath.isEmpty()) throw Error(kFileNotFound, fileNotFoundText(fullPath));
  const QString path = cleanPath(fullPath);
  QStringView folder, name;
  FileRecord::splitPath(path, folder, name);
  auto record = std::make_shared<FileRecord>(folder.toString(), name.toString(), EntryKind::Unknown);
  record->loadStatus();
  m_impl->put(record);
  return record;
}

std::shared_ptr<CFileInfo> CFileList::Item(const QString& key) const {
  const size_t index = m_impl->find(keyOf(key));
  return index == Impl::kNotFound ? nullptr : m_impl->entries[index].info;
}

int CFileList::Count() const { return static_cast<int>(m_impl->entries.size()); }

void CFileList::clear() { m_impl->clear(); }

void CFileList::insert(std::shared_ptr<CFileInfo> info) {
  if (info) m_impl->put(std::move(info));
}

}  // namespace ombrix
