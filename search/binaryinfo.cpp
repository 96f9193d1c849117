#include "binaryinfo.h"

namespace ombrix {

// The ELF and PE readers are not in yet: every file reads as one with no
// exports and no version.
BinaryInfo readBinaryInfo(int, const QString&) {
  return BinaryInfo{CExportList::empty(), {}};
}

}  // namespace ombrix
