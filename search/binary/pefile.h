// SPDX-License-Identifier: MIT
// Reading the export names and file version of a PE image (PE32 and PE32+).
#pragma once

#include "binary/binaryinfo.h"
#include "binary/exportnamefilter.h"
#include "binary/filesource.h"

#include <span>

namespace ombrix {

// True when data starts like a PE image: an "MZ" header whose e_lfanew
// points, inside data, at a "PE\0\0" signature. Says nothing about whether
// the rest of the image is sound.
bool looksLikePe(std::span<const unsigned char> data);

// Reads the image in source, a block at a time and only the parts needed:
// headers, section table, export directory and names, version resource.
//
// Exports are the names of the export directory in name-pointer-table
// order; ordinal-only exports have no name and are not listed. The count
// is what the file can be trusted to hold: a name pointer table that runs
// past its section, the export directory it starts in, or the file is cut
// where it ends. A name whose address does not map into the file, or whose
// text runs past the end, is an entry whose Name() raises Error 321; the
// names before it are kept. Names are the file's bytes, unchanged. Past
// ExportCollector's bounds, or when the file is cut short or cannot be
// read while its names are, the list ends with an entry that raises the
// error that stopped it. problem() says what was wrong, if anything.
//
// The version is the FileVersion of the fixed file info of the first
// version resource (first name, first language) as four decimal texts:
// the high and low halves of its most and then least significant word.
// Without one, all four are empty.
//
// Never throws for any content of the file (a corrupt image gives an empty
// or partial result) and never reads outside it.
//
// With a filter, the list holds only the names it keeps (see
// ExportCollector), and the version is not read.
BinaryInfo readPeFile(FileSource& source, const ExportNameFilter* filter = nullptr);
BinaryInfo readPeFile(std::span<const unsigned char> data);

}  // namespace ombrix
