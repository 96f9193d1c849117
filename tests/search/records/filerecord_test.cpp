// SPDX-License-Identifier: MIT
// The details a record reads on first use.
#include "records/filerecord.h"

#include "pinlimit.h"
#include "records/pinnedentry.h"
#include "treefixture.h"

#include <ombrix/cfilelist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <QMimeDatabase>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrix {
namespace {

using test::PinLimit;
using test::TreeFixture;

QString me() {
  const passwd* user = ::getpwuid(::geteuid());
  const group* grp = ::getgrgid(::getegid());
  return QString::fromUtf8(user->pw_name) + u':' + QString::fromUtf8(grp->gr_name);
}

std::shared_ptr<CFileInfo> recordOf(const TreeFixture& tree, const std::string& relative) {
  const std::string path = tree.path(relative);
  const size_t slash = path.rfind('/');
  return makeFileRecord(decodeName(path.substr(0, slash)), decodeName(path.substr(slash + 1)));
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString mimeComment(const char* name) { return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name)).comment(); }

TEST(MakeFileRecord, JoinsFolderAndNameWithoutTouchingTheDisk) {
  struct Case {
    const char* folder;
    const char* name;
    const char* fullPath;
  };
  const Case cases[] = {
      {"/", "etc", "/etc"},
      {"/no/such/folder", "file.txt", "/no/such/folder/file.txt"},
      {"/no/such/folder/", "file.txt", "/no/such/folder/file.txt"},
      {"/no//", "x", "/no/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullPath);
    auto record = makeFileRecord(QString::fromUtf8(c.folder), QString::fromUtf8(c.name));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->FileName(), QString::fromUtf8(c.name));
    EXPECT_EQ(record->FullPath(), QString::fromUtf8(c.fullPath));
  }
}

TEST(FileInfo, AttributesShowModeOwnerAndFlags) {
  TreeFixture tree;
  tree.addFile("plain.txt");
  tree.addFile(".hidden");
  tree.addFile("setuid");
  tree.addFile("setgid-no-x");
  tree.addFolder("sticky");
  tree.addFolder("sticky-no-x");
  tree.addFifo("pipe");
  tree.addLink("link", "plain.txt");
  tree.addLink("dangling", "no/such target");
  struct Case {
    const char* name;
    mode_t mode;  // 0: leave as made
    const char* expected;
  };
  const Case cases[] = {
      {"plain.txt", 0644, "-rw-r--r-- ME"},
      {".hidden", 0600, "-rw------- ME, hidden"},
      {"setuid", 04755, "-rwsr-xr-x ME"},
      {"setgid-no-x", 02640, "-rw-r-S--- ME"},
      {"sticky", 01777, "drwxrwxrwt ME"},
      {"sticky-no-x", 01776, "drwxrwxrwT ME"},
      {"pipe", 0640, "prw-r----- ME"},
      {"link", 0, "lrwxrwxrwx ME, symbolic link to plain.txt"},
      {"dangling", 0, "lrwxrwxrwx ME, symbolic link to no/such target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      ASSERT_EQ(::chmod(tree.path(c.name).c_str(), c.mode), 0);
    }
    QString expected = QString::fromUtf8(c.expected).replace(QStringLiteral("ME"), me());
    EXPECT_EQ(recordOf(tree, c.name)->Attributes(), expected);
  }
}

// Runs work in a child process, as the user nobody when asNobody is set
// (which needs root), and returns what work returned, or a text that says
// how the child failed.
std::string inChild(bool asNobody, const std::function<std::string()>& work) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return "<no pipe>";
  const pid_t child = ::fork();
  if (child < 0) return "<no fork>";
  if (child == 0) {
    ::close(out[0]);
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(3);
    std::string text;
    try {
      text = work();
    } catch (...) {
      ::_exit(2);
    }
    const bool written = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "<child killed>";
  if (WEXITSTATUS(status) != 0) return "<child failed with " + std::to_string(WEXITSTATUS(status)) + ">";
  return text;
}

// Whether the current user may write is asked of the system, not worked
// out from the mode: root may write a file of mode 0444, another user may
// not write root's 0644 file.
TEST(FileInfo, ReadOnlyIsWhatTheCurrentUserCannotWrite) {
  TreeFixture tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.addFile("mine-0444");
  tree.addFile("mine-0644");
  tree.addFile("mine-0666");
  ::chmod(tree.path("mine-0444").c_str(), 0444);
  ::chmod(tree.path("mine-0644").c_str(), 0644);
  ::chmod(tree.path("mine-0666").c_str(), 0666);
  struct Case {
    const char* name;
    bool asOtherUser;
    bool readOnly;
  };
  const bool root = ::geteuid() == 0;
  const Case cases[] = {
      {"mine-0644", false, false},
      {"mine-0444", false, !root},
      {"mine-0644", true, true},
      {"mine-0666", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.asOtherUser ? " as another user" : ""));
    if (c.asOtherUser && !root) continue;  // only root can become someone else
    const std::string seen = inChild(c.asOtherUser, [&] {
      return std::string(recordOf(tree, c.name)->Attributes().endsWith(QStringLiteral(", read-only")) ? "read-only"
                                                                                                      : "writable");
    });
    EXPECT_EQ(seen, c.readOnly ? "read-only" : "writable");
  }
}

// A file that cannot be read has an export list that says why, which sets
// it apart from a file that was read and exports nothing. Root reads every
// file, so root tries as the user nobody.
TEST(FileInfo, AnUnreadableFilesExportListSaysWhy) {
  TreeFixture tree;
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  tree.addFile("locked.so", fileBytes(std::string(OMBRIX_FIXTURE_DIR) + "/libombrixfixture.so.1.2.3"));
  ASSERT_EQ(::chmod(tree.path("locked.so").c_str(), 0), 0);
  tree.addFile("plain.txt", "some words\n");
  tree.addLink("to-locked", "locked.so");
  tree.addLink("dangling", "no such file");
  tree.addFolder("folder");
  tree.addLink("to-folder", "folder");
  tree.addFifo("pipe");
  const struct {
    const char* name;
    const char* problem;
  } cases[] = {
      {"locked.so", "Permission denied"},
      {"to-locked", "Permission denied"},
      {"dangling", "No such file or directory"},
      // Read, or nothing to read: no exports, and nothing to say.
      {"plain.txt", ""},
      {"to-folder", ""},
      {"pipe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string seen = inChild(::geteuid() == 0, [&] {
      const auto record = recordOf(tree, c.name);
      const auto table = record->ExportTable();
      return std::to_string(table->Count()) + " / " + table->problem().toStdString() + " / " +
             record->Version1().toStdString();
    });
    EXPECT_EQ(seen, std::string("0 / ") + c.problem + " / ");
  }
}

TEST(FileInfo, FileTypeComesFromNameContentsOrInodeKind) {
  TreeFixture tree;
  tree.addFile("notes.txt", "some words\n");
  tree.addFile("script", "#!/bin/sh\necho hello\n");
  tree.addFolder("folder");
  tree.addFifo("pipe");
  tree.addLink("link", "notes.txt");
  struct Case {
    const char* name;
    const char* mimeType;
  };
  const Case cases[] = {
      {"notes.txt", "text/plain"},   {"script", "application/x-shellscript"},  // from the contents alone
      {"folder", "inode/directory"}, {"pipe", "inode/fifo"},
      {"link", "inode/symlink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordOf(tree, c.name)->FileType(), mimeComment(c.mimeType));
  }
  auto device = makeFileRecord(QStringLiteral("/dev"), QStringLiteral("null"));
  EXPECT_EQ(device->FileType(), mimeComment("inode/chardevice"));
}

// Every detail of a FIFO is read without opening it: an inotify watch sees
// no open at all. The regular file shows that the watch does see opens.
TEST(FileInfo, NonRegularFilesAreNeverOpened) {
  TreeFixture tree;
  tree.addFifo("pipe");
  tree.addFile("plain.txt", "text");
  tree.addLink("to-pipe", "pipe");
  tree.addLink("to-plain", "plain.txt");
  struct Case {
    const char* name;
    const char* watched;
    bool opened;
  };
  const Case cases[] = {
      {"pipe", "pipe", false},
      {"plain.txt", "plain.txt", true},
      {"to-pipe", "pipe", false},  // a link's contents are its target's
      {"to-plain", "plain.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, tree.path(c.watched).c_str(), IN_OPEN), 0);
    auto record = recordOf(tree, c.name);
    record->Attributes();
    record->Size();
    record->FileType();
    EXPECT_EQ(record->ExportTable()->Count(), 0);
    EXPECT_TRUE(record->Version1().isEmpty());
    alignas(inotify_event) char buffer[4096];
    ssize_t n = ::read(watch, buffer, sizeof buffer);
    EXPECT_EQ(n > 0, c.opened);
    ::close(watch);
  }
}

// The read system calls this process has made, as the kernel counts them,
// or -1 where it does not.
long readCalls() {
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* field = std::strstr(text, "syscr: ");
  return field ? std::strtol(field + 7, nullptr, 10) : -1;
}

// The files of proc, sysfs and cgroup are made by the kernel as they are
// read, and reading one can take what another reader waits for: every
// detail of such a file, or of a link to one, is had without reading it,
// the type from the name alone. A FIFO is never read either, and keeps
// what it holds. An ordinary file shows that the count sees reads.
TEST(FileInfo, FilesTheKernelMakesOnReadingAreNeverRead) {
  if (readCalls() < 0) GTEST_SKIP() << "the system does not count reads here";
  TreeFixture tree;
  tree.addFile("notes", "some words\n");
  tree.addLink("to-status", "/proc/self/status");
  tree.addFifo("pipe");
  tree.addLink("to-pipe", "pipe");
  const int writer = ::open(tree.path("pipe").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "held", 4), 4);
  const struct {
    std::string path;
    bool read;
  } cases[] = {
      {tree.path("notes"), true},
      {"/proc/self/status", false},
      {"/proc/self/environ", false},
      {tree.path("to-status"), false},
      {"/sys/kernel/uevent_seqnum", false},
      {"/sys/devices/system/cpu/online", false},
      {"/sys/fs/cgroup/cgroup.controllers", false},
      {tree.path("pipe"), false},
      {tree.path("to-pipe"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    if (::stat(c.path.c_str(), &st) != 0) continue;  // not on this system
    struct statfs fs;
    const bool kernelMade =
        ::statfs(c.path.c_str(), &fs) == 0 && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC ||
                                               fs.f_type == CGROUP_SUPER_MAGIC || fs.f_type == CGROUP2_SUPER_MAGIC);
    if (c.path.rfind("/proc/", 0) == 0 || c.path.rfind("/sys/", 0) == 0) {
      if (!kernelMade) continue;  // mounted otherwise here
    }
    const size_t slash = c.path.rfind('/');
    const QString name = decodeName(c.path.substr(slash + 1));
    const QString folder = decodeName(c.path.substr(0, slash));
    // The type database reads its description of a type when first asked:
    // a record of the same file asks first.
    makeFileRecord(folder, name)->FileType();
    auto record = makeFileRecord(folder, name);
    record->Size();
    const long first = readCalls();
    const long idle = readCalls() - first;  // what reading the count costs
    const long before = readCalls();
    const QString type = record->FileType();
    const auto exports = record->ExportTable();
    const QString version = record->Version1();
    const long spent = readCalls() - before - idle;
    EXPECT_EQ(spent > 0, c.read) << spent << " reads";
    EXPECT_EQ(exports->Count(), 0);
    EXPECT_EQ(exports->problem(), QString());
    EXPECT_EQ(version, QString());
    if (!c.read && S_ISREG(st.st_mode) && !name.startsWith(QLatin1String("to-"))) {
      QList<QMimeType> byName = QMimeDatabase().mimeTypesForFileName(name);
      const QString expected = byName.isEmpty() ? mimeComment("application/octet-stream") : byName.first().comment();
      EXPECT_EQ(type, expected);
    }
  }
  char held[8];
  EXPECT_EQ(::read(writer, held, sizeof held), 4);
  ::close(writer);
}

TEST(FileInfo, OddNamesAndLongPathsReachTheExactFile) {
  TreeFixture tree;
  std::string deep;
  for (int i = 0; i < 25; ++i) deep += std::string(200, 'd') + std::to_string(10 + i) + "/";
  const std::string names[] = {
      "caf\xe9.txt",               // Latin-1, not UTF-8
      "\xff\xfe broken \xc3",      // bytes no decoder accepts
      "ok \xc3\xa9t\xc3\xa9.txt",  // valid UTF-8
      deep + "far.txt",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    tree.addFile(name, name);
    auto record = recordOf(tree, name);
    EXPECT_EQ(encodeName(record->FullPath()).toStdString(), tree.path(name));
    EXPECT_EQ(record->Size(), qint64(name.size()));
    EXPECT_TRUE(record->Attributes().startsWith(u'-'));
    EXPECT_TRUE(record->TimeLastWritten().isValid());
    EXPECT_FALSE(record->FileType().isEmpty());
    // Add reaches it the same way.
    CFileList list;
    EXPECT_EQ(list.Add(record->FullPath())->Size(), qint64(name.size()));
  }
}

TEST(FileInfo, DetailsOfAFileGoneBeforeFirstUseRaiseError53) {
  TreeFixture tree;
  using Getter = void (*)(const CFileInfo&);
  const Getter getters[] = {
      [](const CFileInfo& r) { r.Size(); },
      [](const CFileInfo& r) { r.Attributes(); },
      [](const CFileInfo& r) { r.TimeLastWritten(); },
      [](const CFileInfo& r) { r.FileType(); },
      [](const CFileInfo& r) { r.ExportTable(); },
      [](const CFileInfo& r) { r.Version1(); },
  };
  for (const Getter& get : getters) {
    tree.addFile("brief.txt", "here for a moment");
    auto record = recordOf(tree, "brief.txt");
    ASSERT_EQ(::unlink(tree.path("brief.txt").c_str()), 0);
    try {
      get(*record);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), kFileNotFound);
      EXPECT_TRUE(error.description().contains(tree.pathText("brief.txt"))) << error.what();
      EXPECT_EQ(error.source(), QStringLiteral("Ombrix"));
    }
  }
}

// What a record says of what it reads from inside the file: its type, its
// exports with the reason they end, and its version; "gone" for a detail
// that raised Error 53.
struct ContentDetails {
  QString type, exports, version;
  bool operator==(const ContentDetails&) const = default;
};

QString orGone(const std::function<QString()>& read) {
  try {
    return read();
  } catch (const Error& e) {
    return e.number() == kFileNotFound ? QStringLiteral("gone") : QStringLiteral("Error %1").arg(e.number());
  }
}

ContentDetails contentDetails(const CFileInfo& record) {
  ContentDetails d;
  d.type = orGone([&] { return record.FileType(); });
  d.exports = orGone([&] {
    const auto table = record.ExportTable();
    QStringList names;
    for (int i = 1; i <= table->Count(); ++i) names << table->Item(i)->Name();
    return names.join(u' ') + QStringLiteral(" / ") + table->problem();
  });
  d.version = orGone([&] { return record.Version1() + record.Version2() + record.Version3() + record.Version4(); });
  return d;
}

void PrintTo(const ContentDetails& d, std::ostream* out) {
  *out << "type \"" << d.type.toStdString() << "\", exports \"" << d.exports.left(60).toStdString() << "\", version \""
       << d.version.toStdString() << '"';
}

bool reportsGone(const QString& detail) { return detail == "gone" || detail.startsWith(QStringLiteral(" / ")); }

// Once a record has read its first detail, every later one describes that
// same file, however the entry is swapped for another file in between:
// through the entry pinned at first use, or, past the limit of pinned
// descriptors, by name only while the entry is still the file it was (else
// the file counts as gone). Never the other file.
TEST(FileInfo, LaterDetailsDescribeTheFileOfTheFirstUse) {
  const std::string sharedObject = fileBytes(std::string(OMBRIX_FIXTURE_DIR) + "/libombrixfixture.so.1.2.3");
  const std::string text = "some words\n";
  ASSERT_GT(sharedObject.size(), 1000u);
  using Swap = void (*)(const TreeFixture&, const std::string& name);
  const struct {
    const char* what;
    Swap swap;
  } swaps[] = {
      {"another file renamed over it",
       [](const TreeFixture& t, const std::string& name) {
         ASSERT_EQ(::rename(t.path("other").c_str(), t.path(name).c_str()), 0);
       }},
      {"deleted, and another linked in its place",
       [](const TreeFixture& t, const std::string& name) {
         ASSERT_EQ(::unlink(t.path(name).c_str()), 0);
         ASSERT_EQ(::link(t.path("other").c_str(), t.path(name).c_str()), 0);
       }},
      {"a link to another put in its place",
       [](const TreeFixture& t, const std::string& name) {
         ASSERT_EQ(::unlink(t.path(name).c_str()), 0);
         ASSERT_EQ(::symlink("other", t.path(name).c_str()), 0);
       }},
  };
  const struct {
    const char* what;
    const char* record;   // the entry the record is of
    const char* swapped;  // the entry swapped
  } entries[] = {
      {"a file", "file", "file"},
      {"a link, swapped", "link", "link"},
      {"a link, its target swapped", "link", "file"},
  };
  for (const bool pinned : {true, false}) {
    PinLimit limit(pinned ? PinnedEntry::kDefaultLimit : 0);
    for (const auto& entry : entries) {
      for (const auto& swap : swaps) {
        for (const bool firstIsBinary : {true, false}) {
          SCOPED_TRACE(std::string(pinned ? "pinned: " : "past the limit: ") + entry.what + ", " + swap.what +
                       (firstIsBinary ? ", a shared object for a text" : ", a text for a shared object"));
          const std::string& first = firstIsBinary ? sharedObject : text;
          const std::string& second = firstIsBinary ? text : sharedObject;
          // Each file as a record describes it when nothing is swapped.
          TreeFixture tree;
          for (const char* folder : {"first/", "second/", ""}) {
            tree.addFile(std::string(folder) + "file", folder == std::string("second/") ? second : first);
            tree.addLink(std::string(folder) + "link", "file");
          }
          tree.addFile("other", second);
          const ContentDetails ofFirst = contentDetails(*recordOf(tree, std::string("first/") + entry.record));
          const ContentDetails ofSecond = contentDetails(*recordOf(tree, std::string("second/") + entry.record));
          ASSERT_NE(ofFirst.exports, ofSecond.exports);

          auto record = recordOf(tree, entry.record);
          EXPECT_EQ(record->Size(), recordOf(tree, std::string("first/") + entry.record)->Size());
          swap.swap(tree, entry.swapped);
          const ContentDetails later = contentDetails(*record);
          if (pinned) {
            EXPECT_EQ(later, ofFirst);
          } else {
            for (const auto& [seen, expected] :
                 {std::pair(later.type, ofFirst.type), std::pair(later.exports, ofFirst.exports),
                  std::pair(later.version, ofFirst.version)}) {
              EXPECT_TRUE(seen == expected || reportsGone(seen)) << seen.toStdString();
            }
            EXPECT_TRUE(reportsGone(later.exports)) << later.exports.toStdString();
          }
          EXPECT_NE(later.exports, ofSecond.exports);
        }
      }
    }
  }
}

// Past the limit the entry is found again by name for each detail: while
// it is the same file, unchanged, every detail is read as usual.
TEST(FileInfo, PastThePinLimitAnUnchangedFileIsStillRead) {
  PinLimit limit(0);
  const std::string sharedObject = fileBytes(std::string(OMBRIX_FIXTURE_DIR) + "/libombrixfixture.so.1.2.3");
  TreeFixture tree;
  tree.addFile("libombrixfixture.so.1.2.3", sharedObject);
  tree.addLink("libombrixfixture.so.1", "libombrixfixture.so.1.2.3");
  for (const char* name : {"libombrixfixture.so.1.2.3", "libombrixfixture.so.1"}) {
    SCOPED_TRACE(name);
    auto record = recordOf(tree, name);
    EXPECT_GT(record->Size(), 0);
    EXPECT_EQ(PinnedEntry::inUse(), 0);
    const ContentDetails details = contentDetails(*record);
    EXPECT_TRUE(details.exports.contains(QStringLiteral("ombrix_fixture_add"))) << details.exports.toStdString();
    EXPECT_EQ(details.version, "1230");
    EXPECT_NE(details.type, "gone");
  }
}

// A pinned entry is let go once nothing is left to read through it, so the
// limit is met only by records still half read.
TEST(FileInfo, PinsAreGivenBackOnceEveryDetailIsRead) {
  TreeFixture tree;
  tree.addFile("plain.txt", "text");
  tree.addLink("link", "plain.txt");
  tree.addFolder("folder");
  const int before = PinnedEntry::inUse();
  const struct {
    const char* name;
    int pinned;  // after the status
  } cases[] = {{"plain.txt", 1}, {"link", 1}, {"folder", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = recordOf(tree, c.name);
    record->Size();
    EXPECT_EQ(PinnedEntry::inUse() - before, c.pinned);
    record->FileType();
    record->ExportTable();
    EXPECT_EQ(PinnedEntry::inUse(), before);
    auto unread = recordOf(tree, c.name);
    unread->Attributes();
    unread.reset();
    EXPECT_EQ(PinnedEntry::inUse(), before) << "a record let go gives its pin back";
  }
}

TEST(FileInfo, StatusIsReadOnceAndKept) {
  TreeFixture tree;
  tree.addFile("kept.txt", "12345");
  auto record = recordOf(tree, "kept.txt");
  EXPECT_EQ(record->Size(), 5);
  ASSERT_EQ(::unlink(tree.path("kept.txt").c_str()), 0);
  EXPECT_EQ(record->Size(), 5);
  EXPECT_TRUE(record->Attributes().startsWith(QStringLiteral("-rw")));
}

qint64 msOf(const statx_timestamp& t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

TEST(FileInfo, TimesAreLocalWithMilliseconds) {
  TreeFixture tree;
  tree.addFile("dated.txt");
  const std::string path = tree.path("dated.txt");
  // 2001-02-03 04:05:06.789 and 1999-12-31 23:59:59.5 UTC.
  const timespec times[2] = {{981173106, 789000000}, {946684799, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct statx stx;
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx), 0);

  auto record = recordOf(tree, "dated.txt");
  EXPECT_EQ(record->TimeLastAccessed().toMSecsSinceEpoch(), 981173106789);
  EXPECT_EQ(record->TimeLastWritten().toMSecsSinceEpoch(), 946684799500);
  EXPECT_EQ(record->TimeLastWritten().timeSpec(), Qt::LocalTime);
  // The birth time is there exactly when the filesystem records one.
  const bool recorded = (stx.stx_mask & STATX_BTIME) && (stx.stx_btime.tv_sec || stx.stx_btime.tv_nsec);
  ASSERT_EQ(record->TimeCreated().isValid(), recorded);
  if (recorded) {
    EXPECT_EQ(record->TimeCreated().toMSecsSinceEpoch(), msOf(stx.stx_btime));
    EXPECT_EQ(record->TimeCreated().timeSpec(), Qt::LocalTime);
  }
}

TEST(FileInfo, SizeIsExactBeyond32Bits) {
  TreeFixture tree;
  tree.addFile("sparse.bin");
  const qint64 size = (qint64(5) << 30) + 7;
  int fd = ::open(tree.path("sparse.bin").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  EXPECT_EQ(recordOf(tree, "sparse.bin")->Size(), size);
}

}  // namespace
}  // namespace ombrix
