// SPDX-License-Identifier: MIT
#include "binary/pefile.h"

#include "binary/blockreader.h"
#include "binary/exportcollector.h"
#include "binary/exporttable.h"
#include "binary/peimage.h"
#include "binary/peversion.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <new>

namespace ombrix {
namespace {

constexpr uint64_t kExportDirectorySize = 40;
constexpr uint64_t kPointerBatch = 1024;

QString hex(uint32_t value) { return QStringLiteral("0x%1").arg(value, 0, 16); }

// The names of the export directory in name-pointer-table order.
std::shared_ptr<CExportList> readExports(const pe::Image& image, const ExportNameFilter* filter) {
  const BlockReader& bytes = image.bytes();
  const auto directory = image.directory(pe::kExportDirectory);
  if (!directory) return CExportList::empty();
  const auto table = image.map(directory->address);
  if (!table || table->available < kExportDirectorySize)
    return exportProblem(
        QCoreApplication::translate("Ombrix", "The export directory at address %1 lies outside the file")
            .arg(hex(directory->address)));
  unsigned char header[kExportDirectorySize];
  bytes.read(table->offset, header, sizeof header);
  const uint32_t nameCount = le32(header + 24);
  const uint32_t pointerTable = le32(header + 32);
  if (nameCount == 0) return CExportList::empty();
  const auto pointers = image.map(pointerTable);
  if (!pointers)
    return exportProblem(
        QCoreApplication::translate("Ombrix", "The export name pointer table at address %1 lies outside the file")
            .arg(hex(pointerTable)));

  // Only the pointers the file holds are there to trust: those in the
  // table's section, and when the table starts inside the export directory,
  // as every linker puts it, those inside the directory too.
  uint64_t room = pointers->available;
  if (pointerTable >= directory->address && pointerTable - directory->address < directory->size)
    room = std::min<uint64_t>(room, uint64_t(directory->address) + directory->size - pointerTable);
  const uint64_t held = std::min<uint64_t>(nameCount, room / 4);
  const uint64_t count = std::min(held, ExportCollector::kMaxEntries);
  ExportCollector names(bytes, filter);
  names.expect(count);
  if (held < nameCount)
    names.noteProblem(
        //: %1 and %2 are counts: the file's header claims %2 names, but only %1 pointers to them are in the file.
        QCoreApplication::translate("Ombrix", "The file holds the name pointers of %1 of the %2 export names it claims")
            .arg(held)
            .arg(nameCount));
  try {
    unsigned char batch[kPointerBatch * 4];
    uint32_t previous = 0;
    for (uint64_t first = 0; first < count && !names.stopped(); first += kPointerBatch) {
      const uint64_t n = std::min(kPointerBatch, count - first);
      bytes.read(pointers->offset + first * 4, batch, n * 4);
      for (uint64_t i = 0; i < n; ++i) {
        const uint32_t pointer = le32(batch + i * 4);
        // Runs of one pointer (a hole in a sparse file reads as zeros) cost
        // one address lookup.
        if (first + i > 0 && pointer == previous) {
          uint64_t run = 1;
          while (i + run < n && le32(batch + (i + run) * 4) == pointer) ++run;
          if (names.repeatLast(run) == ExportCollector::Added::Stopped) break;
          i += run - 1;
          continue;
        }
        previous = pointer;
        const auto name = image.map(pointer);
        if (!name) {
          names.addUnreadable();
          //: %1 is the name's number in the table, counting from 1, %2 a hexadecimal address such as 0x1f40.
          names.noteProblem(QCoreApplication::translate("Ombrix", "Export name %1 at address %2 lies outside the file")
                                .arg(first + i + 1)
                                .arg(hex(pointer)));
          continue;
        }
        const ExportCollector::Added added = names.addName(name->offset, name->available);
        if (added == ExportCollector::Added::Stopped) break;
        if (added == ExportCollector::Added::Unreadable)
          names.noteProblem(QCoreApplication::translate("Ombrix", "Export name %1 runs past the end of its section")
                                .arg(first + i + 1));
      }
    }
    if (!names.stopped() && held > count)
      //: What a file holds too many of: fills %2 of "The file holds %1 %2, more than the %3 that are read".
      names.stopAtCeiling(nameCount, QCoreApplication::translate("Ombrix", "export names"));
  } catch (const ReadFailure& failure) {
    names.stop(failure);
  }
  return names.finish();
}

}  // namespace

bool looksLikePe(std::span<const unsigned char> data) {
  MemorySource source(data);
  return pe::signatureOffset(BlockReader(source)).has_value();
}

BinaryInfo readPeFile(FileSource& source, const ExportNameFilter* filter) {
  BinaryInfo info{CExportList::empty(), {}};
  const BlockReader bytes(source);
  pe::Image image(bytes);
  // The version is independent of the exports, but not of a file that can
  // no longer be read.
  try {
    if (!pe::signatureOffset(bytes)) return info;
    if (!image.open()) {
      info.exports = exportProblem(image.problem());
      return info;
    }
    info.exports = readExports(image, filter);
  } catch (const ReadFailure& failure) {
    info.exports = exportProblem(failure.problem);
    return info;
  } catch (const std::bad_alloc&) {
    info.exports = exportProblem(QCoreApplication::translate("Ombrix", "Out of memory"));
    return info;
  }
  // A search for what files export needs no versions.
  if (filter) return info;
  try {
    info.version = pe::readVersion(image);
  } catch (const ReadFailure&) {
  } catch (const std::bad_alloc&) {
  }
  return info;
}

BinaryInfo readPeFile(std::span<const unsigned char> data) {
  MemorySource source(data);
  return readPeFile(source);
}

}  // namespace ombrix
