// SPDX-License-Identifier: MIT
#include <ombrix/cexportlist.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <QCoreApplication>

namespace ombrix {
namespace {

// Provides what an export list needs no file for: one shared list without entries, and a default
// visitNames() built on Count() and Item(). That walk encodes each entry's name back to bytes for
// the visitor, and passes nullopt where reading the name raises an Error.
class EmptyExportList final : public CExportList {
 public:
  int Count() const override { return 0; }
  std::shared_ptr<CExportEntry> Item(int index) const override {
    throw Error(kInvalidArgument, QCoreApplication::translate("Ombrix", "Export index %1 is out of range").arg(index));
  }
};

}  // namespace

void CExportList::visitNames(int first, int last,
                             const std::function<bool(int, std::optional<std::string_view>)>& visit) const {
  // Returns before the bounds are checked, so the range 1 to 0 is accepted even on an empty list.
  if (last < first) return;
  const int count = Count();
  if (first < 1 || last > count)
    throw Error(kInvalidArgument, QCoreApplication::translate("Ombrix", "Export range %1 to %2 is out of range 1 to %3")
                                      .arg(first)
                                      .arg(last)
                                      .arg(count));
  for (int index = first; index <= last; ++index) {
    const std::shared_ptr<CExportEntry> entry = Item(index);
    std::optional<QByteArray> bytes;
    try {
      bytes = encodeName(entry->Name());
    } catch (const Error&) {
      // An entry the file stores unreadably: no name to visit.
    }
    // Called outside the try block, so an Error thrown by visit reaches the caller. The bytes live
    // only until visit returns.
    const bool more = bytes ? visit(index, std::string_view(bytes->constData(), static_cast<size_t>(bytes->size())))
                            : visit(index, std::nullopt);
    if (!more) return;
  }
}

std::shared_ptr<CExportList> CExportList::empty() {
  static const auto list = std::make_shared<EmptyExportList>();
  return list;
}

}  // namespace ombrix
