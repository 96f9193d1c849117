// SPDX-License-Identifier: MIT
#include <ombrix/cexportlist.h>
#include <ombrix/error.h>

#include <QCoreApplication>

namespace ombrix {
namespace {

class EmptyExportList final : public CExportList {
 public:
  int Count() const override { return 0; }
  std::shared_ptr<CExportEntry> Item(int index) const override {
    throw Error(kInvalidArgument, QCoreApplication::translate("Ombrix", "Export index %1 is out of range").arg(index));
  }
};

}  // namespace

std::shared_ptr<CExportList> CExportList::empty() {
  static const auto list = std::make_shared<EmptyExportList>();
  return list;
}

}  // namespace ombrix
