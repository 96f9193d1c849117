// SPDX-License-Identifier: MIT
// Prints each file below FOLDER whose name matches PATTERN, with its size:
//   findsizes FOLDER PATTERN
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>

class Printer : public ombrix::CFileSearchEvents {
 public:
  void Found(const std::shared_ptr<ombrix::CFileInfo>& file) override {
    // encodeName gives back the path's own bytes, also where they are not UTF-8.
    std::printf("%12lld  %s\n", static_cast<long long>(file->Size()), ombrix::encodeName(file->FullPath()).constData());
  }
  void SearchStatus(const QString&, bool&) override {}
};

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER PATTERN\n", argv[0]);
    return 2;
  }
  Printer printer;
  auto search = std::make_shared<ombrix::CFileSearch>();
  search->setEvents(&printer);
  search->setSearchPath(ombrix::decodeName(argv[1]));
  search->setIncludeSubfolders(true);
  try {
    search->Search(ombrix::decodeName(argv[2]));
  } catch (const ombrix::Error& error) {
    std::fprintf(stderr, "findsizes: %s\n", error.what());
    return 1;
  }
}
