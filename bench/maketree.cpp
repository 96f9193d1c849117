// SPDX-License-Identifier: MIT
// ombrix-maketree DIR [--folders N]: makes the benchmark tree below DIR.
//
// N folders (50,000 unless told) in breadth-first order with ten subfolders
// each until N are made, 20 files in every folder; one file in four is
// named *.txt and the others carry extensions of mixed case. Files are
// empty: the benchmark measures the walk, not the disk.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFanOut = 10;
constexpr int kFilesPerFolder = 20;
// Five names in twenty end in ".txt"; the rest share these, none of which
// matches *.txt in any case.
const char* const kOtherExtensions[] = {".Log", ".DAT", ".c", ".Md",   ".JSON", ".h",  ".PNG", ".Txt1",
                                        ".cfg", ".TeX", ".o", ".Html", ".xml",  ".Py", ".SH"};

int usage() {
  std::fprintf(stderr, "usage: ombrix-maketree DIR [--folders N]\n");
  return 2;
}

bool makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "ombrix-maketree: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return usage();
  long folders = 50000;
  if (argc == 4) {
    if (std::strcmp(argv[2], "--folders") != 0) return usage();
    char* end = nullptr;
    folders = std::strtol(argv[3], &end, 10);
    if (!end || *end || folders < 1) return usage();
  }
  const std::string root = argv[1];
  if (!makeFolder(root)) return 1;

  // Folder i's children are i*10+1 .. i*10+10; its path is its parent's
  // plus "/d<digit>".
  std::vector<std::string> paths(static_cast<size_t>(folders));
  paths[0] = root;
  for (long i = 0; i < folders; ++i) {
    const std::string& folder = paths[static_cast<size_t>(i)];
    if (i > 0 && !makeFolder(folder)) return 1;
    for (int c = 1; c <= kFanOut; ++c) {
      const long child = i * kFanOut + c;
      if (child < folders) paths[static_cast<size_t>(child)] = folder + "/d" + std::to_string(c - 1);
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "ombrix-maketree: cannot open %s: %s\n", folder.c_str(), std::strerror(errno));
      return 1;
    }
    for (int f = 0; f < kFilesPerFolder; ++f) {
      char name[64];
      const char* ext = f % 4 == 0 ? ".txt" : kOtherExtensions[(f + i) % 15];
      std::snprintf(name, sizeof name, "file%02d%s", f, ext);
      const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (file < 0) {
        std::fprintf(stderr, "ombrix-maketree: cannot make %s/%s: %s\n", folder.c_str(), name, std::strerror(errno));
        ::close(fd);
        return 1;
      }
      ::close(file);
    }
    ::close(fd);
    if (i > 0) paths[static_cast<size_t>(i)] = std::string();  // keep memory small
  }
  return 0;
}
