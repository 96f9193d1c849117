/*
 * Holds file records in a hash set with one entry per path. Add() cleans a path, builds a record
 * from it and loads its status, while insert() takes a finished record as it is; both store
 * through Impl::put(), where a newer record replaces an older one. Item() looks a path up by its
 * hash and parts, without building a record.
 */
#include "cfilelist.h"

#include "error.h"
#include "fileinfo.h"

#include <QByteArray>
#include <unistd.h>
#include <unordered_set>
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

struct EntryHash {
  using is_transparent = void;
  // The hash is computed once, in entryOf(), so growing the table does not go through the paths
  // again.
  size_t operator()(const Entry& e) const { return e.hash; }
  size_t operator()(const Key& k) const { return k.hash; }
};

struct EntryEqual {
  using is_transparent = void;
  static bool matches(const Entry& e, QStringView folder, QStringView name) {
    // Records of one folder differ only in their names, so comparing the name first settles most
    // mismatches early.
    if (e.record) return e.record->name() == name && e.record->folder() == folder;
    Key own = keyOf(e.info->FullPath());
    return own.name == name && own.folder == folder;
  }
  bool operator()(const Entry& a, const Entry& b) const {
    if (a.hash != b.hash) return false;
    if (b.record) return matches(a, b.record->folder(), b.record->name());
    const QString path = b.info->FullPath();
    Key k = keyOf(path);
    return matches(a, k.folder, k.name);
  }
  bool operator()(const Key& k, const Entry& e) const { return k.hash == e.hash && matches(e, k.folder, k.name); }
  bool operator()(const Entry& e, const Key& k) const { return (*this)(k, e); }
};

// Both branches hash through pathHash(), so a FileRecord and another kind of CFileInfo with the
// same path compare as equals. The raw pointer stays valid because the entry shares ownership of
// info.
Entry entryOf(std::shared_ptr<CFileInfo> info) {
  const FileRecord* record = dynamic_cast<const FileRecord*>(info.get());
  size_t hash = record ? FileRecord::pathHash(record->folder(), record->name())
                       : keyOf(info->FullPath()).hash;
  return Entry{std::move(info), record, hash};
}

QString currentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    // ERANGE means the buffer is too small and is doubled; another error gives an empty text, and
    // cleanPath() then leaves the path relative.
    if (errno != ERANGE) return QString();
    buffer.resize(buffer.size() * 2);
  }
  return decodeName(buffer.data());
}

// fullPath made absolute from the current folder, with repeated and
// trailing separators dropped.
QString cleanPath(const QString& fullPath) {
  // In /srv/data, "docs//a/" becomes "/srv/data/docs/a". Segments "." and ".." are kept.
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
  // The size test keeps the root "/" whole.
  if (clean.size() > 1 && clean.endsWith(u'/')) clean.chop(1);
  return clean;
}

}  // namespace

struct CFileList::Impl {
  std::unordered_set<Entry, EntryHash, EntryEqual> entries;

  void put(std::shared_ptr<CFileInfo> info) {
    Entry entry = entryOf(std::move(info));
    auto found = entries.find(entry);
    // insert() would keep an equal entry already there, so that one is erased first.
    if (found != entries.end()) entries.erase(found);
    entries.insert(std::move(entry));
  }
};

CFileList::CFileList() : m_impl(std::make_unique<Impl>()) {}
CFileList::~CFileList() = default;

std::shared_ptr<CFileInfo> CFileList::Add(const QString& fullPath) {
  // Tested before cleaning, which would turn an empty path into the current folder.
  if (fullPath.isEmpty()) throw Error(kFileNotFound, fileNotFoundText(fullPath));
  const QString path = cleanPath(fullPath);
  QStringView folder, name;
  FileRecord::splitPath(path, folder, name);
  auto record = std::make_shared<FileRecord>(folder.toString(), name.toString(), EntryKind::Unknown);
  // Runs before put(), so if it throws, the list is unchanged.
  record->loadStatus();
  m_impl->put(record);
  return record;
}

std::shared_ptr<CFileInfo> CFileList::Item(const QString& key) const {
  // The key is not passed through cleanPath(), so a relative one is not made absolute.
  auto found = m_impl->entries.find(keyOf(key));
  return found == m_impl->entries.end() ? nullptr : found->info;
}

int CFileList::Count() const {
  return static_cast<int>(m_impl->entries.size());
}

void CFileList::clear() {
  m_impl->entries.clear();
}

void CFileList::insert(std::shared_ptr<CFileInfo> info) {
  if (info) m_impl->put(std::move(info));
}

}  // namespace ombrix
