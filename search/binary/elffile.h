// SPDX-License-Identifier: MIT
// Inside the library: the export table and version of an ELF file.
#pragma once

#include "binary/binaryinfo.h"
#include "binary/exportnamefilter.h"
#include "binary/filesource.h"

#include <QString>

#include <array>
#include <span>

namespace ombrix {

// True when data starts with the ELF magic number.
bool looksLikeElf(std::span<const unsigned char> data);

// Reads the ELF file in source (32- or 64-bit, either byte order) a batch
// of records at a time: the section table up to the first dynamic symbol
// table, that table and the names it needs from its string table.
//
// Exports are the defined symbols of the dynamic symbol table with global,
// weak or unique binding and default or protected visibility, in table
// order, named without version suffixes: what `nm -D --defined-only` lists.
// A symbol whose name lies outside its string table is an unreadable entry.
// A table that cannot be located or read at all gives no entries. Past
// ExportCollector's bounds (in sections searched, symbols read or name
// text), or when the file is cut short while its names are read, the list
// ends with an entry that raises the error that stopped it. problem() says
// what was wrong, in libelf's words where libelf found it.
//
// The version comes from realName (see sharedObjectVersion) and is given
// only for a shared object (ELF type ET_DYN). Never throws for any content
// of the file.
//
// With a filter, the list holds only the names it keeps (see
// ExportCollector).
BinaryInfo readElfFile(FileSource& source, const QString& realName, const ExportNameFilter* filter = nullptr);
BinaryInfo readElfFile(std::span<const unsigned char> data, const QString& realName);

// The numeric parts after the last ".so." of a shared object's file name,
// padded with "0" to four: "libz.so.1.2.13" gives 1, 2, 13, 0. Parts are
// taken up to the first one that is not all digits, and at most four. A
// name without such a suffix gives four empty texts.
std::array<QString, 4> sharedObjectVersion(const QString& realName);

}  // namespace ombrix
