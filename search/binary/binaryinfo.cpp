// SPDX-License-Identifier: MIT
#include "binary/binaryinfo.h"

#include "binary/blockreader.h"
#include "binary/elffile.h"
#include "binary/exporttable.h"
#include "binary/pefile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <sys/stat.h>

namespace ombrix {

// Picks the ELF or PE reader by a file's first bytes and gives an empty export list for the rest.
// The descriptor form turns away anything but a non-empty regular file, then wraps it in an
// FdSource for the source form, which does the choosing.
BinaryInfo readBinaryInfo(FileSource& source, const QString& realName, const ExportNameFilter* filter) {
  unsigned char magic[SELFMAG];
  const ssize_t got = source.readAt(magic, sizeof magic, 0);
  if (got < 0) return {exportProblem(ReadFailure::failed(errno).problem), {}};
  // A 3-byte source may rightly give 3 bytes here; fewer than the smaller of its size and 4 counts
  // as a file cut short.
  if (uint64_t(got) < std::min<uint64_t>(source.size(), sizeof magic))
    return {exportProblem(ReadFailure::cutShort(uint64_t(got)).problem), {}};
  if (got == static_cast<ssize_t>(sizeof magic) && looksLikeElf(magic)) return readElfFile(source, realName, filter);
  // Every PE image starts with "MZ".
  if (got >= 2 && magic[0] == 'M' && magic[1] == 'Z') return readPeFile(source, filter);
  return {CExportList::empty(), {}};
}

BinaryInfo readBinaryInfo(int fd, const QString& realName, const ExportNameFilter* filter) {
  struct stat status;
  if (fd < 0) return {CExportList::empty(), {}};
  if (fstat(fd, &status) != 0) return {exportProblem(ReadFailure::failed(errno).problem), {}};
  if (!S_ISREG(status.st_mode) || status.st_size <= 0) return {CExportList::empty(), {}};
  FdSource source(fd, static_cast<uint64_t>(status.st_size));
  return readBinaryInfo(source, realName, filter);
}

}  // namespace ombrix
