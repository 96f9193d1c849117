// SPDX-License-Identifier: MIT
#include "records/filerecord.h"

#include "binary/exporttable.h"
#include "records/longpath.h"
#include "records/uniquefd.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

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
};

struct FileRecord::Contents {
  BinaryInfo info;
};

namespace {

[[noreturn]] void raiseUnreachable(const QString& path, int error) {
  if (error == ENOENT || error == ENOTDIR) throw Error(kFileNotFound, fileNotFoundText(path));
  throw Error(kFileNotFound, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

QString readLinkTarget(const EntryHandle& entry, qint64 sizeHint) {
  // The size statx reports is a hint only: some filesystems report 0, and
  // the link may change in between.
  std::vector<char> buffer(static_cast<size_t>(std::max<qint64>(sizeHint, 255)) + 1);
  for (;;) {
    ssize_t n = ::readlinkat(entry.folderFd(), entry.name(), buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) return decodeName(std::string_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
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

QDateTime localTime(const struct statx_timestamp& t) {
  qint64 ms = qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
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

// Opens the regular file at path for reading. The entry is first pinned
// with O_PATH and checked, and only then opened for reading through
// /proc/self/fd, so that an entry swapped for a FIFO or a device in between
// is never opened. With follow, a symbolic link at path leads to its target,
// which must be a regular file too. Returns -1 with errno set otherwise.
int openRegular(const QByteArray& path, bool follow = false) {
  EntryHandle entry(path);
  if (!entry.ok()) return -1;
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  UniqueFd pinned(::openat(entry.folderFd(), entry.name(), O_PATH | nofollow | O_CLOEXEC));
  if (pinned.get() < 0) return -1;
  struct stat st;
  if (::fstat(pinned.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pinned.get());
  int fd = ::open(proc, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 || errno != ENOENT) return fd;
  // No /proc: open by name and check afterwards.
  fd = ::openat(entry.folderFd(), entry.name(), O_RDONLY | nofollow | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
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

QString fileNotFoundText(const QString& path) { return QStringLiteral("File not found: %1").arg(path); }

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
  EntryHandle entry(encodeName(path));
  if (!entry.ok()) raiseUnreachable(path, errno);
  auto status = std::make_unique<Status>();
  if (::statx(entry.folderFd(), entry.name(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &status->stx) != 0)
    raiseUnreachable(path, errno);
  if (S_ISLNK(status->stx.stx_mode)) status->linkTarget = readLinkTarget(entry, status->stx.stx_size);
  if (::faccessat(entry.folderFd(), entry.name(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    status->writable = !(errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY);
  m_status = std::move(status);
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

QDateTime FileRecord::TimeCreated() const {
  const Status& s = status();
  // Inodes made by tools that never set the birth time report it as the
  // epoch itself; that is no birth time either.
  const bool recorded = (s.stx.stx_mask & STATX_BTIME) && (s.stx.stx_btime.tv_sec != 0 || s.stx.stx_btime.tv_nsec != 0);
  return recorded ? localTime(s.stx.stx_btime) : QDateTime();
}

QDateTime FileRecord::TimeLastAccessed() const {
  const Status& s = status();
  return (s.stx.stx_mask & STATX_ATIME) ? localTime(s.stx.stx_atime) : QDateTime();
}

QDateTime FileRecord::TimeLastWritten() const {
  const Status& s = status();
  return (s.stx.stx_mask & STATX_MTIME) ? localTime(s.stx.stx_mtime) : QDateTime();
}

qint64 FileRecord::Size() const { return static_cast<qint64>(status().stx.stx_size); }

QString FileRecord::FileType() const {
  const Status& s = status();
  if (!s.fileType.isEmpty()) return s.fileType;
  QMimeDatabase db;
  QMimeType type;
  if (S_ISREG(s.stx.stx_mode)) {
    UniqueFd fd(openRegular(encodeName(FullPath())));
    QFile file;
    if (fd.get() >= 0 && file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      type = db.mimeTypeForFileNameAndData(FileName(), &file);
    } else {
      // Unreadable: the name is all there is to go by.
      const QList<QMimeType> byName = db.mimeTypesForFileName(FileName());
      type = byName.isEmpty() ? db.mimeTypeForName(QStringLiteral("application/octet-stream")) : byName.first();
    }
  } else {
    type = db.mimeTypeForName(QLatin1String(inodeMimeName(s.stx.stx_mode)));
  }
  QString text = type.comment();
  if (text.isEmpty()) text = type.name();
  m_status->fileType = text;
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
    const QString path = FullPath();
    UniqueFd fd(openRegular(encodeName(path), link));
    const int error = errno;
    if (fd.get() < 0 && !link && (error == ENOENT || error == ENOTDIR)) raiseUnreachable(path, error);
    if (fd.get() >= 0) {
      contents->info = readBinaryInfo(fd.get(), realNameOf(fd.get(), FileName()));
      if (!contents->info.exports) contents->info.exports = CExportList::empty();
    } else if (error != ENOENT && error != ENOTDIR && error != ELOOP && error != EINVAL) {
      // A file that is there but cannot be opened (no permission, an I/O
      // error) exports nothing that can be listed, and the list says why;
      // a dangling link or one to no regular file is no binary at all.
      contents->info.exports = exportProblem(QString::fromLocal8Bit(std::strerror(error)));
    }
  }
  m_contents = std::move(contents);
  return m_contents->info;
}

QString FileRecord::Version1() const { return contents().version[0]; }
QString FileRecord::Version2() const { return contents().version[1]; }
QString FileRecord::Version3() const { return contents().version[2]; }
QString FileRecord::Version4() const { return contents().version[3]; }

std::shared_ptr<CExportList> FileRecord::ExportTable() const { return contents().exports; }

size_t FileRecord::pathHash(QStringView folder, QStringView name) {
  return qHash(name, qHash(folder, QHashSeed::globalSeed()));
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
