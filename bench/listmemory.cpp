// SPDX-License-Identifier: MIT
// ombrix-listmemory PATTERN FOLDER: searches FOLDER and its subfolders and
// prints what the file list holds per match beyond the bytes of the paths.
#include "records/filelistcore.h"

#include <ombrix/cfilesearch.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

// Adds up the bytes of the matched paths, which any list must hold.
class PathBytes final : public ombrix::CFileSearchEvents {
 public:
  size_t bytes = 0;
  void Found(const std::shared_ptr<ombrix::CFileInfo>& info) override {
    bytes += static_cast<size_t>(info->FullPath().toUtf8().size());
  }
  void SearchStatus(const QString&, bool&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ombrix-listmemory PATTERN FOLDER\n");
    return 2;
  }
  PathBytes paths;
  auto search = std::make_shared<ombrix::CFileSearch>();
  search->setEvents(&paths);
  search->setIncludeSubfolders(true);
  search->setSearchPath(QString::fromLocal8Bit(argv[2]));
  search->Search(QString::fromLocal8Bit(argv[1]));
  const std::shared_ptr<ombrix::CFileList> files = search->Files();
  const auto count = static_cast<size_t>(files->Count());
  const size_t used = ombrix::fileListCore(*files)->memoryUsed();
  // The list keeps each folder's path once, so it may hold fewer bytes in
  // all than the full paths it stands for.
  std::printf("%zu matches: the list holds %.1f bytes a match in all, %.1f beyond the paths' own %.1f\n", count,
              count ? double(used) / double(count) : 0.0,
              count ? (double(used) - double(paths.bytes)) / double(count) : 0.0,
              count ? double(paths.bytes) / double(count) : 0.0);
  return 0;
}
