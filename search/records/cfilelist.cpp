// SPDX-License-Identifier: MIT
#include "records/filelistcore.h"
#include "records/filerecord.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace ombrix {
namespace {

// Puts a list of files before callers and leaves storage and lookup to a shared FileListCore.
// Add() makes the path absolute, splits it and loads the status before the record goes into the
// core, so a file is filed under its cleaned path. Item() does no such cleaning: its key must
// already be spelled that way.
QString currentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    // ERANGE only means that the buffer is too small, so it is doubled; after any other error
    // cleanPath() leaves a relative path relative.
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
    // "/a//b/" ends up as "/a/b", while "." and ".." parts stay as they are.
    if (c == u'/' && clean.endsWith(u'/')) continue;
    clean += c;
  }
  // The size test keeps the root, "/", from becoming empty.
  if (clean.size() > 1 && clean.endsWith(u'/')) clean.chop(1);
  return clean;
}

}  // namespace

std::shared_ptr<FileListCore> fileListCore(CFileList& list) { return list.m_core; }

CFileList::CFileList() : m_core(std::make_shared<FileListCore>()) {}
CFileList::~CFileList() = default;

std::shared_ptr<CFileInfo> CFileList::Add(const QString& fullPath) {
  if (fullPath.isEmpty()) throw Error(kFileNotFound, fileNotFoundText(fullPath));
  const QString path = cleanPath(fullPath);
  QStringView folder, name;
  FileRecord::splitPath(path, folder, name);
  auto record = std::make_shared<FileRecord>(folder.toString(), name.toString(), EntryKind::Unknown);
  record->loadStatus();
  m_core->insertRecord(record);
  return record;
}

std::shared_ptr<CFileInfo> CFileList::Item(const QString& key) const {
  const QByteArray bytes = encodeName(key);
  const size_t index = m_core->find(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  return index == FileListCore::kNone ? nullptr : m_core->record(index);
}

int CFileList::Count() const { return static_cast<int>(m_core->size()); }

// Records handed out before stay valid: each holds the storage it came from.
void CFileList::clear() { m_core = std::make_shared<FileListCore>(); }

void CFileList::insert(std::shared_ptr<CFileInfo> info) {
  if (info) m_core->insertRecord(std::move(info));
}

}  // namespace ombrix
