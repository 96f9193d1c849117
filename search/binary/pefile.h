// SPDX-License-Identifier: MIT
// Reading the export names and file version of a PE image (PE32 and PE32+).
#pragma once

#include "binary/binaryinfo.h"

#include <span>

namespace ombrix {

// True when data starts like a PE image: an "MZ" header whose e_lfanew
// points, inside data, at a "PE\0\0" signature. Says nothing about whether
// the rest of the image is sound.
bool looksLikePe(std::span<const unsigned char> data);

// Reads the image held in data (the whole file, as mapped).
//
// Exports are the names of the export directory in name-pointer-table
// order; ordinal-only exports have no name and are not listed. The count
// is what the file can be trusted to hold: a name pointer table that runs
// past its section or the file is cut where it ends. A name whose address
// does not map into the file, or whose text runs past the end, is an entry
// whose Name() raises Error 321; the names before it are kept. Names are
// the file's bytes, unchanged.
//
// The version is the FileVersion of the fixed file info of the first
// version resource (first name, first language) as four decimal texts:
// the high and low halves of its most and then least significant word.
// Without one, all four are empty.
//
// Never throws for any content of data (a corrupt image gives an empty or
// partial result) and never reads outside it; data may be of any size.
BinaryInfo readPeFile(std::span<const unsigned char> data);

}  // namespace ombrix
