// SPDX-License-Identifier: MIT
// The compact export list the binary readers fill.
#include "binary/exporttable.h"

#include <ombrix/error.h>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

TEST(ExportTable, KeepsOrderAndReportsUnreadableEntries) {
  auto table = std::make_shared<ExportTable>();
  table->append("first");
  table->appendUnreadable();
  table->append("");
  table->append("caf\xC3\xA9");
  ASSERT_EQ(table->Count(), 4);
  EXPECT_EQ(table->Item(1)->Name(), QStringLiteral("first"));
  EXPECT_EQ(table->Item(3)->Name(), QString());
  EXPECT_EQ(table->Item(4)->Name(), QStringLiteral("caf\u00E9"));
  try {
    table->Item(2)->Name();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kInvalidFileFormat);
    EXPECT_EQ(e.description(), QStringLiteral("Invalid file format"));
  }
  for (int bad : {0, -1, 5}) EXPECT_THROW(table->Item(bad), Error) << bad;

  // An entry outlives the last other holder of its table.
  auto entry = table->Item(1);
  table.reset();
  EXPECT_EQ(entry->Name(), QStringLiteral("first"));
}

// A reader that stops keeps the names before, and the entry after them
// raises what stopped it; only problem() says more.
TEST(ExportTable, EndsWithTheErrorThatStoppedTheReader) {
  auto table = std::make_shared<ExportTable>();
  table->append("kept");
  table->appendUnreadable();
  table->stop(Error(kOverflow, QStringLiteral("too many")));
  table->setProblem(QStringLiteral("why"));
  ASSERT_EQ(table->Count(), 3);
  EXPECT_EQ(table->Item(1)->Name(), QStringLiteral("kept"));
  EXPECT_EQ(table->problem(), QStringLiteral("why"));
  const struct {
    int index;
    int number;
  } raising[] = {{2, kInvalidFileFormat}, {3, kOverflow}, {4, kInvalidArgument}};
  for (const auto& r : raising) {
    try {
      (void)table->Item(r.index)->Name();
      ADD_FAILURE() << "entry " << r.index << " has a name";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), r.number) << "entry " << r.index;
    }
  }
}

}  // namespace
}  // namespace ombrix
