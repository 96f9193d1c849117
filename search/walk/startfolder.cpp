// SPDX-License-Identifier: MIT
#include "walk/startfolder.h"

#include "records/longpath.h"
#include "walk/walker.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrix {

namespace {

// Empty when getcwd fails for any reason but a short buffer, such as a current folder that was
// removed; the caller then keeps the typed path.
std::string currentFolder() {
  std::vector<char> buffer(4096);
  while (!::getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

StartFolder openStartFolder(const QString& given) {
  const auto notFound = [&given] {
    return Error(kPathNotFound, QCoreApplication::translate("Ombrix", "Path not found: \"%1\"").arg(given));
  };
  if (given.isEmpty()) throw notFound();
  // Trimming stops at one byte, so "/" stays the root while "a//" becomes "a".
  QByteArray typed = encodeName(given);
  while (typed.size() > 1 && typed.endsWith('/')) typed.chop(1);

  StartFolder start;
  start.where = openLongPath(typed, O_PATH | O_CLOEXEC).take();
  struct stat st;
  // O_PATH opens plain files too, so the type is checked, on the descriptor itself rather than by
  // looking the name up again.
  if (!start.where.valid() || ::fstat(start.where.get(), &st) != 0 || !S_ISDIR(st.st_mode)) throw notFound();

  start.path.assign(typed.constData(), static_cast<size_t>(typed.size()));
  if (!typed.startsWith('/')) {
    // Records name absolute paths where the current folder has one; else
    // they keep the path as typed.
    const std::string base = currentFolder();
    // Joined as text: "/" and "usr" give "/usr", "/home" and "../x" give "/home/../x".
    if (!base.empty()) start.path = (base == "/" ? base : base + '/') + start.path;
  }
  return start;
}

// The count includes the walk's own thread: 4 gives 3 helpers, 1 gives none.
unsigned helpersFor(int threads) { return threads <= 0 ? walkHelperThreads() : static_cast<unsigned>(threads - 1); }

}  // namespace ombrix
