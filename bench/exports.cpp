// SPDX-License-Identifier: MIT
// ombrix-exports [--memory | --count] FILE
// Prints every export name of FILE, one a line, read the way the details
// window reads them: a record from CFileList::Add, then ExportTable() and
// Item(i)->Name() for each entry. --memory prints instead what the table
// costs beyond its names' text; --count only reads the table and prints
// its count and problem().
#include <ombrix/cfilelist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>

namespace {

// Large blocks come from mmap and are counted apart from the heap's.
size_t allocatedBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

int usage() {
  std::fputs("usage: ombrix-exports [--memory | --count] FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc == 3 && std::strcmp(argv[1], "--memory") == 0;
  const bool countOnly = argc == 3 && std::strcmp(argv[1], "--count") == 0;
  if (argc != 2 && !memory && !countOnly) return usage();
  try {
    ombrix::CFileList list;
    const auto record = list.Add(ombrix::decodeName(argv[argc - 1]));
    (void)record->Size();  // the file's status, so that only the contents are counted below
    const size_t before = allocatedBytes();
    const auto table = record->ExportTable();
    const size_t tableBytes = allocatedBytes() - before;
    if (countOnly) {
      std::printf("%d entries; problem: %s\n", table->Count(), table->problem().toLocal8Bit().constData());
      return 0;
    }

    std::string out;
    size_t textBytes = 0;
    int unreadable = 0;
    for (int i = 1; i <= table->Count(); ++i) {
      try {
        const QByteArray name = ombrix::encodeName(table->Item(i)->Name());
        textBytes += static_cast<size_t>(name.size());
        if (!memory) {
          out.append(name.constData(), static_cast<size_t>(name.size()));
          out.push_back('\n');
          if (out.size() >= 1 << 16) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
          }
        }
      } catch (const ombrix::Error&) {
        ++unreadable;
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (memory) {
      const int count = table->Count();
      const double perName = count == 0 ? 0.0 : (double(tableBytes) - double(textBytes)) / count;
      std::printf("%d names (%d unreadable), %zu bytes of text, %zu bytes held: %.1f bytes a name beyond the text\n",
                  count, unreadable, textBytes, tableBytes, perName);
    }
  } catch (const ombrix::Error& e) {
    std::fprintf(stderr, "ombrix-exports: %s\n", e.what());
    return 1;
  }
  return 0;
}
