// SPDX-License-Identifier: MIT
// ombrix-makepe sections COUNT NAMES FILE
//   a DLL of COUNT adjacent sections and NAMES export names spread over
//   them, each name in the section after the one before
// ombrix-makepe claim FILE
//   a sparse DLL of 256 MiB whose export directory and name count claim
//   all of 32 bits: its name pointer table covers the file
#include "pebuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using ombrix::testing::PeBuilder;

int usage() {
  std::fputs("usage: ombrix-makepe sections COUNT NAMES FILE | ombrix-makepe claim FILE\n", stderr);
  return 2;
}

PeBuilder manySections(uint32_t count, uint32_t names) {
  // The section table and the name pointers in the headers, then each
  // section's names, the whole table in one stretch of the file.
  const auto table = uint32_t(PeBuilder::kSectionTable + 40 * uint64_t(count));
  const uint32_t directory = (table + 0xfff) & ~0xfffu;
  const uint32_t data = (directory + 0x40 + 4 * names + 0xfff) & ~0xfffu;
  const uint32_t perSection = (names + count - 1) / count;
  const uint32_t sectionBytes = 16 * perSection;
  PeBuilder image(data);
  for (uint32_t i = 0; i < count; ++i)
    image.addSection(
        {0x1000000 + i * ((sectionBytes + 0xfff) & ~0xfffu), sectionBytes, data + i * sectionBytes, sectionBytes});
  image.setExportDirectory(directory, 0x40 + 4 * names);
  image.putExportDirectory(directory, names, directory + 0x40);
  std::string pointers, text(uint64_t(sectionBytes) * count, '\0');
  for (uint32_t n = 0; n < names; ++n) {
    const uint32_t section = n % count, slot = n / count;
    const uint32_t address = 0x1000000 + section * ((sectionBytes + 0xfff) & ~0xfffu) + 16 * slot;
    for (int b = 0; b < 4; ++b) pointers += char(address >> (8 * b));
    std::snprintf(&text[uint64_t(section) * sectionBytes + uint64_t{16} * slot], 16, "export_%u", n);
  }
  image.put(directory + 0x40, pointers);
  image.put(data, text);
  return image;
}

PeBuilder claimingAll() {
  PeBuilder image;
  image.addSection({0x1000, 0x10000000, 0x1000, 0x10000000});
  image.setExportDirectory(0x1000, 0xffffefff);
  image.putExportDirectory(0x1000, 0xffffffff, 0x1040);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = 0;
  PeBuilder image;
  const char* path;
  if (argc == 5 && std::strcmp(argv[1], "sections") == 0) {
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const unsigned long names = std::strtoul(argv[3], nullptr, 10);
    if (count == 0 || count > 0xffff || names == 0 || names > 16'000'000) return usage();
    image = manySections(uint32_t(count), uint32_t(names));
    path = argv[4];
  } else if (argc == 3 && std::strcmp(argv[1], "claim") == 0) {
    image = claimingAll();
    size = uint64_t{256} << 20;
    path = argv[2];
  } else {
    return usage();
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !image.writeTo(fd, size) || close(fd) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
