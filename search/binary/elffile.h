// SPDX-License-Identifier: MIT
// Inside the library: the export table and version of an ELF file.
#pragma once

#include "binary/binaryinfo.h"

#include <QString>

#include <array>
#include <span>

namespace ombrix {

// True when data starts with the ELF magic number.
bool looksLikeElf(std::span<const unsigned char> data);

// Reads the ELF image in data (32- or 64-bit, either byte order); data is
// never written to and never read outside its bounds.
//
// Exports are the defined symbols of the dynamic symbol table with global,
// weak or unique binding and default or protected visibility, in table
// order, named without version suffixes: what `nm -D --defined-only` lists.
// A symbol whose name lies outside its string table is an unreadable entry.
// A table that cannot be located or read at all gives no entries.
//
// The version comes from realName (see sharedObjectVersion) and is given
// only when data is a shared object (ELF type ET_DYN). Never throws for any
// content of data.
BinaryInfo readElfFile(std::span<const unsigned char> data, const QString& realName);

// The same for the file open for reading on fd, read piecewise with pread
// rather than mapped, so that a file cut short by someone else while it is
// read reads as a corrupt file instead of faulting. The caller keeps fd.
BinaryInfo readElfFile(int fd, const QString& realName);

// The numeric parts after the last ".so." of a shared object's file name,
// padded with "0" to four: "libz.so.1.2.13" gives 1, 2, 13, 0. Parts are
// taken up to the first one that is not all digits, and at most four. A
// name without such a suffix gives four empty texts.
std::array<QString, 4> sharedObjectVersion(const QString& realName);

}  // namespace ombrix
