// SPDX-License-Identifier: MIT
// Inside the library: the record made for one folder entry.
#pragma once

#include "binary/binaryinfo.h"
#include "records/fdresult.h"

#include <ombrix/cfileinfo.h>

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

namespace ombrix {

// Kinds of folder entry, as the folder listing reports them.
enum class EntryKind : unsigned char { Unknown, Regular, Folder, Link, Other };

// The record of the entry `name` in the folder `folder`. It holds only the
// two texts and the entry kind until a detail is asked for; then it reads
// the entry's status once (see loadStatus) and, on the first use of a
// version part or of ExportTable(), the file's contents once.
//
// folder is "/" or a path without a trailing separator; it may also be
// empty, and then FullPath() is name alone. The root itself is the record
// with folder "/" and an empty name (FileName() "/", FullPath() "/").
class FileRecord : public CFileInfo {
 public:
  FileRecord(QString folder, QString name, EntryKind kind);
  ~FileRecord() override;

  QString FileName() const override;
  QString FullPath() const override;
  QString Attributes() const override;
  QDateTime TimeCreated() const override;
  QDateTime TimeLastAccessed() const override;
  QDateTime TimeLastWritten() const override;
  qint64 Size() const override;
  QString FileType() const override;
  QString Version1() const override;
  QString Version2() const override;
  QString Version3() const override;
  QString Version4() const override;
  std::shared_ptr<CExportList> ExportTable() const override;
  std::shared_ptr<CExportList> matchedExports() const override;

  // The names that made the record a match of a search for exports.
  void setMatchedExports(std::shared_ptr<CExportList> names) { m_matchedExports = std::move(names); }

  const QString& folder() const { return m_folder; }
  const QString& name() const { return m_name; }
  EntryKind kind() const { return m_kind; }

  // Reads the entry's status now unless it has been read already: the
  // entry itself (links are not followed) is pinned, and its status, a
  // link's target and whether the current user may write it are read
  // through the pin. Every later detail reads that same file; one that can
  // only be found again by name must be unchanged, else it counts as gone.
  // Raises Error 53 naming the path when the entry is gone or cannot be
  // reached.
  void loadStatus() const;

  // The folder and name parts of a full path, as records hold them: the
  // text before the last separator ("/" for a name in the root) and after.
  static void splitPath(QStringView fullPath, QStringView& folder, QStringView& name);

 protected:
  // Makes this the record of another entry, with nothing read yet.
  void reset(QString folder, QString name, EntryKind kind);

 private:
  struct Status;
  struct Contents;

  const Status& status() const;
  const BinaryInfo& contents() const;
  // What reading the file the status describes starts from: a descriptor,
  // or the reason there is none; gone when the entry found again by name is
  // no longer the one first described, for which details raise Error 53.
  struct Reading {
    FdResult fd;
    bool gone = false;
  };
  Reading openForReading() const;
  void closeFileWhenDone() const;

  QString m_folder;
  QString m_name;
  EntryKind m_kind;
  mutable std::unique_ptr<Status> m_status;
  mutable std::unique_ptr<Contents> m_contents;
  std::shared_ptr<CExportList> m_matchedExports;
};

// A record for the entry `name` of the folder whose full path is folderPath
// ("/" or a path without a trailing separator). Reads nothing from disk.
std::shared_ptr<CFileInfo> makeFileRecord(const QString& folderPath, const QString& name,
                                          EntryKind kind = EntryKind::Unknown);

// The text of Error 53 for path.
QString fileNotFoundText(const QString& path);

}  // namespace ombrix
