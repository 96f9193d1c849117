// SPDX-License-Identifier: MIT
#include <ombrix/cfileinfo.h>

namespace ombrix {

std::shared_ptr<CExportList> CFileInfo::matchedExports() const { return CExportList::empty(); }

}  // namespace ombrix
