// SPDX-License-Identifier: MIT
#include "records/filerecord.h"

#include "binary/exporttable.h"
#include "records/filetimes.h"
#include "records/longpath.h"
#include "records/pinnedentry.h"
#include "records/uniquefd.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>
#include <QFile>
#include <QHashFunctions>
#include <QMimeDatabase>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrix {

struct FileRecord::Status {
  struct statx stx {};
  QString linkTarget;
  bool writable = true;
  // Made from the fields above on first use, then kept.
  QString attributes;
  QString fileType;
  // What is read for the type, version and exports: the regular file
  // itself, or the one a link leads to, held from the first use on while a
  // detail still has to read it.
  PinnedEntry file;
  struct statx fileStx {};  // its status then
  int fileError = 0;        // why a link led to no file
};

struct FileRecord::Contents {
  BinaryInfo info;
};

namespace {

[[noreturn]] void raiseUnreachable(const QString& path, int error) {
  if (error == ENOENT || error == ENOTDIR) throw Error(kFileNotFound, fileNotFoundText(path));
  throw Error(kFileNotFound, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

QString modeText(unsigned mode) {
  char text[11];
  switch (mode & S_IFMT) {
    case S_IFREG: text[0] = '-'; break;
    case S_IFDIR: text[0] = 'd'; break;
    case S_IFLNK: text[0] = 'l'; break;
    case S_IFIFO: text[0] = 'p'; break;
    case S_IFSOCK: text[0] = 's'; break;
    case S_IFCHR: text[0] = 'c'; break;
    case S_IFBLK: text[0] = 'b'; break;
    default: text[0] = '?'; break;
  }
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) text[1 + i] = (mode & (0400u >> i)) ? rwx[i] : '-';
  auto special = [&](int at, unsigned bit, char withX, char withoutX) {
    if (mode & bit) text[at] = text[at] == 'x' ? withX : withoutX;
  };
  special(3, S_ISUID, 's', 'S');
  special(6, S_ISGID, 's', 'S');
  special(9, S_ISVTX, 't', 'T');
  text[10] = '\0';
  return QString::fromLatin1(text, 10);
}

// The name of a user or group, or its number when the system knows none.
template <typename Entry, typename Lookup>
QString idName(unsigned id, Lookup lookup, char* Entry::*nameField) {
  std::vector<char> buffer(1024);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    int rc = lookup(id, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (rc == 0 && found) return decodeName(found->*nameField);
    return QString::number(id);
  }
}

const char* inodeMimeName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return "inode/directory";
    case S_IFLNK: return "inode/symlink";
    case S_IFIFO: return "inode/fifo";
    case S_IFSOCK: return "inode/socket";
    case S_IFCHR: return "inode/chardevice";
    case S_IFBLK: return "inode/blockdevice";
    default: return "application/octet-stream";
  }
}

// The last component of the path the open file fd really has, with every
// symbolic link on the way resolved; fallback when the system cannot say.
QString realNameOf(int fd, const QString& fallback) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink(proc, buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size() || buffer[0] != '/') return fallback;
  std::string_view target(buffer.data(), n);
  struct stat st;
  constexpr std::string_view deleted = " (deleted)";
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && target.ends_with(deleted)) target.remove_suffix(deleted.size());
  size_t slash = target.rfind('/');
  target.remove_prefix(slash + 1);
  return target.empty() ? fallback : decodeName(target);
}

// Makes file hold what a record reads for its type, version and exports:
// entry itself when it is a regular file, what it leads to when it is a
// link. Returns 0, or the errno of a link that leads nowhere.
int holdContents(PinnedEntry& entry, const struct statx& stx, const QByteArray& path, PinnedEntry& file,
                 struct statx& fileStx) {
  if (S_ISREG(stx.stx_mode)) {
    fileStx = stx;
    file = std::move(entry);
    return 0;
  }
  if (S_ISLNK(stx.stx_mode)) return file.openTarget(entry, path, fileStx);
  return 0;
}

}  // namespace

std::shared_ptr<CFileInfo> makeFileRecord(const QString& folderPath, const QString& name, EntryKind kind) {
  // The search calls this for every match, so the usual case must not copy
  // the folder text: records of one folder share it.
  if (folderPath.size() > 1 && folderPath.endsWith(u'/')) {
    qsizetype end = folderPath.size();
    while (end > 1 && folderPath[end - 1] == u'/') --end;
    return std::make_shared<FileRecord>(folderPath.left(end), name, kind);
  }
  return std::make_shared<FileRecord>(folderPath, name, kind);
}

QString fileNotFoundText(const QString& path) {
  return QCoreApplication::translate("Ombrix", "File not found: %1").arg(path);
}

FileRecord::FileRecord(QString folder, QString name, EntryKind kind)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_kind(kind) {}

FileRecord::~FileRecord() = default;

QString FileRecord::FileName() const { return m_name.isEmpty() ? m_folder : m_name; }

QString FileRecord::FullPath() const {
  if (m_folder.isEmpty()) return m_name;
  if (m_folder.size() == 1 && m_folder[0] == u'/') return m_folder + m_name;
  return m_folder + u'/' + m_name;
}

void FileRecord::loadStatus() const {
  if (m_status) return;
  const QString path = FullPath();
  const QByteArray encoded = encodeName(path);
  auto status = std::make_unique<Status>();
  PinnedEntry entry;
  if (const int error = entry.open(encoded, status->stx)) raiseUnreachable(path, error);
  if (S_ISLNK(status->stx.stx_mode)) {
    const QByteArray text = entry.linkText(static_cast<qint64>(status->stx.stx_size));
    status->linkTarget = decodeName(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  }
  status->writable = entry.writable();
  status->fileError = holdContents(entry, status->stx, encoded, status->file, status->fileStx);
  status->file.keep();
  m_status = std::move(status);
}

FileRecord::Reading FileRecord::openForReading() const {
  Status& s = *m_status;
  if (s.fileError != 0) return Reading{FdResult::failure(s.fileError)};
  if (!s.file.isOpen()) {
    // Nothing could be kept open since the first use: find the entry again
    // by name, and read it only when it is still the file it was then.
    const QByteArray encoded = encodeName(FullPath());
    PinnedEntry entry;
    struct statx now;
    if (const int error = entry.open(encoded, now)) return Reading{FdResult::failure(error), true};
    if (!sameUnchangedFile(now, s.stx)) return Reading{FdResult::failure(ENOENT), true};
    struct statx file;
    if (const int error = holdContents(entry, now, encoded, s.file, file)) return Reading{FdResult::failure(error)};
    if (!sameUnchangedFile(file, s.fileStx)) {
      s.file.close();
      return Reading{FdResult::failure(ENOENT)};
    }
  }
  Reading reading{s.file.openForReading()};
  if (!s.file.isKept()) s.file.close();
  return reading;
}

void FileRecord::closeFileWhenDone() const {
  Status& s = *m_status;
  const bool typeToRead = S_ISREG(s.stx.stx_mode) && s.fileType.isEmpty();
  if (!typeToRead && m_contents) s.file.close();
}

const FileRecord::Status& FileRecord::status() const {
  loadStatus();
  return *m_status;
}

QString FileRecord::Attributes() const {
  const Status& s = status();
  if (s.attributes.isEmpty()) {
    QString text = modeText(s.stx.stx_mode);
    text += u' ';
    text += idName<passwd>(s.stx.stx_uid, ::getpwuid_r, &passwd::pw_name);
    text += u':';
    text += idName<group>(s.stx.stx_gid, ::getgrgid_r, &group::gr_name);
    if (m_name.startsWith(u'.')) text += QStringLiteral(", hidden");
    if (!s.writable) text += QStringLiteral(", read-only");
    if (S_ISLNK(s.stx.stx_mode)) text += QStringLiteral(", symbolic link to ") + s.linkTarget;
    m_status->attributes = text;
  }
  return s.attributes;
}

QDateTime FileRecord::TimeCreated() const { return fileTime(status().stx, STATX_BTIME); }
QDateTime FileRecord::TimeLastAccessed() const { return fileTime(status().stx, STATX_ATIME); }
QDateTime FileRecord::TimeLastWritten() const { return fileTime(status().stx, STATX_MTIME); }

qint64 FileRecord::Size() const { return static_cast<qint64>(status().stx.stx_size); }

QString FileRecord::FileType() const {
  const Status& s = status();
  if (!s.fileType.isEmpty()) return s.fileType;
  QMimeDatabase db;
  QMimeType type;
  if (S_ISREG(s.stx.stx_mode)) {
    const Reading reading = openForReading();
    if (reading.gone) raiseUnreachable(FullPath(), reading.fd.error());
    QFile file;
    if (reading.fd.ok() && file.open(reading.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      type = db.mimeTypeForFileNameAndData(FileName(), &file);
    } else {
      // Unreadable, or made by the kernel as it is read: the name is all
      // there is to go by.
      const QList<QMimeType> byName = db.mimeTypesForFileName(FileName());
      type = byName.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.first();
    }
  } else {
    type = db.mimeTypeForName(QLatin1String(inodeMimeName(s.stx.stx_mode)));
  }
  QString text = type.comment();
  if (text.isEmpty()) text = type.name();
  m_status->fileType = text;
  closeFileWhenDone();
  return text;
}

const BinaryInfo& FileRecord::contents() const {
  if (m_contents) return m_contents->info;
  const Status& s = status();
  auto contents = std::make_unique<Contents>();
  contents->info.exports = CExportList::empty();
  // A link such as libz.so.1 describes the library it names: its exports,
  // and the version in the target's real name. A dangling link or one to
  // anything but a regular file has neither.
  const bool link = S_ISLNK(s.stx.stx_mode);
  if (S_ISREG(s.stx.stx_mode) || link) {
    const Reading reading = openForReading();
    const int error = reading.fd.error();
    if (reading.gone || (!reading.fd.ok() && !link && (error == ENOENT || error == ENOTDIR)))
      raiseUnreachable(FullPath(), error);
    if (reading.fd.ok()) {
      contents->info = readBinaryInfo(reading.fd.get(), realNameOf(reading.fd.get(), FileName()));
      if (!contents->info.exports) contents->info.exports = CExportList::empty();
    } else if (error != EINVAL) {
      // A file that cannot be read (no permission, an I/O error, a link
      // that leads nowhere) has no exports that anyone could know of, which
      // is not the same as a file that has none, and the list says why.
      contents->info.exports = exportProblem(QString::fromLocal8Bit(std::strerror(error)));
    }
  }
  m_contents = std::move(contents);
  closeFileWhenDone();
  return m_contents->info;
}

QString FileRecord::Version1() const { return contents().version[0]; }
QString FileRecord::Version2() const { return contents().version[1]; }
QString FileRecord::Version3() const { return contents().version[2]; }
QString FileRecord::Version4() const { return contents().version[3]; }

std::shared_ptr<CExportList> FileRecord::ExportTable() const { return contents().exports; }

void FileRecord::reset(QString folder, QString name, EntryKind kind) {
  m_folder = std::move(folder);
  m_name = std::move(name);
  m_kind = kind;
  m_status.reset();
  m_contents.reset();
  m_matchedExports.reset();
}

std::shared_ptr<CExportList> FileRecord::matchedExports() const {
  return m_matchedExports ? m_matchedExports : CExportList::empty();
}

void FileRecord::splitPath(QStringView fullPath, QStringView& folder, QStringView& name) {
  const qsizetype slash = fullPath.lastIndexOf(u'/');
  if (slash < 0) {
    folder = {};
    name = fullPath;
  } else {
    folder = fullPath.left(slash == 0 ? 1 : slash);
    name = fullPath.mid(slash + 1);
  }
}

}  // namespace ombrix
